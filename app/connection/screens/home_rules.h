#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The home screen's decisions as plain functions over the document's values, so that they are
// checked with tables and without a window.
namespace home {

using Json = nlohmann::ordered_json;
using Translate = std::function<std::string(std::string_view key)>;

// A decimal integer with an optional leading "-", as a whole; nullopt for anything else.
std::optional<int64_t> decimal(std::string_view text);

// A server entry's value as the connected-server record keeps it: texts as they are, numbers in
// decimal, anything else (absent, null, objects) as the empty text.
std::string recordText(const Json& entry, std::string_view key);

struct Subscription {
    std::string label;  // empty: the label keeps its starting text
    bool subscriber = false;
    bool pending = false;
};

// The subscription button's label from `USER`: days or hours left for a subscriber, the pending
// marker while a payment is being activated.
Subscription subscription(const Json& user, const Translate& tr);

// Whole minutes of test time left at `nowSeconds` (with the 30-second margin), at least 1 while
// the window is open; 0 once it has closed.
int testMinutes(int64_t testTime, int64_t nowSeconds);

// The trial notice: every "{#}" becomes " minutes ", followed by the consumed amount when there is
// one.
std::string testedAlertText(std::string translated, int minutes, std::string_view consumption);

// A dotted version read as the number its digits form ("1.2.10" -> 1210); nullopt when what is
// left after removing the dots is not a non-negative decimal integer that fits.
std::optional<int64_t> versionNumber(std::string_view dotted);

// The newer version to offer, or nullopt: offered when it is above our own and was not the one
// offered last time.
std::optional<int64_t> versionToOffer(std::string_view latest, std::string_view own,
                                      std::optional<int64_t> lastOffered);

struct Alert {
    std::string buttonKey;
    std::string messageKey;
    std::string kind;  // "NORMAL", "PREMIUM", "CONTACT"
};

// What to tell a user for whom no server could be chosen.
Alert noServerAlert(bool vip, bool waiting, bool payment, std::string_view purchaseChannel);

// True when the purchase offers apply: payment is on, or purchases go through a channel ("N").
inline bool canBuy(bool payment, std::string_view purchaseChannel) {
    return payment || purchaseChannel == "N";
}

}  // namespace home

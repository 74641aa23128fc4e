/*
 * Turns the loosely typed values of the stored JSON document into the labels, numbers and alert
 * choices the home screen shows. The functions keep no state; input of the wrong type or form ends
 * as empty text, nullopt or a fallback label. Strict number reading sits underneath: subscription
 * labels and version comparison both go through decimal(), so text that is only partly a number
 * counts as no number.
 */
#include "connection/screens/home_rules.h"

#include <charconv>
#include <limits>

namespace home {

std::optional<int64_t> decimal(std::string_view text) {
    // The empty test must come first, as front() on an empty view is undefined.
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // "12x" stops before the end, and a value beyond int64_t sets ec; both are refused.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::string recordText(const Json& entry, std::string_view key) {
    if (!entry.is_object())
        return {};
    const auto it = entry.find(key);
    if (it == entry.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number_integer() || it->is_number_unsigned() || it->is_number_float())
        return it->dump();
    return {};
}

namespace {

std::string text(const Json& object, std::string_view key) {
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number())
        return it->dump();
    return {};
}

}  // namespace

Subscription subscription(const Json& user, const Translate& tr) {
    Subscription out;
    const std::string days = text(user, "EXPIRE_D");
    const std::string hours = text(user, "EXPIRE_H");
    // Only the text "TRUE" makes a subscriber; a JSON true comes back from text() as empty. Days
    // win over hours: before translation, days 3 gives "3 Day", while days 0 with hours 5 gives "5
    // Hour".
    if (text(user, "VIP") == "TRUE") {
        out.subscriber = true;
        if (days == "UNLIMITED" && hours == "UNLIMITED") {
            out.label = tr("Unlimited");
        } else if (const auto d = decimal(days); d && *d >= 1) {
            out.label = std::to_string(*d) + " " + tr("Day");
        } else {
            // Hours that are not a number count as none left: the last hour is still shown.
            const auto h = decimal(hours);
            if (!h || *h < 1)
                out.label = "1 " + tr("Hour");
            else
                out.label = std::to_string(*h) + " " + tr("Hour");
        }
    } else if (days == "PENDING" && hours == "PENDING") {
        out.label = tr("Pending");
        out.pending = true;
    }
    return out;
}

int testMinutes(int64_t testTime, int64_t nowSeconds) {
    const int64_t now30 = nowSeconds - 30;
    if (testTime <= 0 || testTime <= now30)
        return 0;
    // With testTime 1000 and now 900 this is 130 / 60 = 2. At now 1000 it is 30 / 60 = 0, returned
    // as 1, and from now 1030 on the check above returns 0.
    const int64_t minutes = (testTime - now30) / 60;
    if (minutes > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return minutes == 0 ? 1 : int(minutes);
}

std::string testedAlertText(std::string translated, int minutes, std::string_view consumption) {
    const std::string marker = "{#}";
    const std::string replacement = " " + std::to_string(minutes) + " ";
    for (size_t at = translated.find(marker); at != std::string::npos;
         at = translated.find(marker, at + replacement.size()))
        translated.replace(at, marker.size(), replacement);
    // A consumption of "0" counts as none, so no empty-looking bracket is added.
    if (!consumption.empty() && consumption != "0")
        translated += " (" + std::string(consumption) + ")";
    return translated;
}

std::optional<int64_t> versionNumber(std::string_view dotted) {
    std::string digits;
    for (char c : dotted)
        if (c != '.')
            digits += c;
    const auto value = decimal(digits);
    // "-1.2" reads as -12 and is refused here.
    if (!value || *value < 0)
        return std::nullopt;
    return value;
}

std::optional<int64_t> versionToOffer(std::string_view latest, std::string_view own,
                                      std::optional<int64_t> lastOffered) {
    const auto latestNumber = versionNumber(latest);
    const auto ownNumber = versionNumber(own);
    if (!latestNumber || !ownNumber || *ownNumber >= *latestNumber)
        return std::nullopt;
    // Only the number offered last is held back: with own 120 and latest 121, a last offer of 121
    // gives nothing, one of 119 gives 121.
    if (lastOffered && *lastOffered == *latestNumber)
        return std::nullopt;
    return latestNumber;
}

Alert noServerAlert(bool vip, bool waiting, bool payment, std::string_view purchaseChannel) {
    // The order matters: a subscriber or a user awaiting activation gets a plain notice before the
    // purchase test is reached.
    if (vip)
        return {"Confirm", "NoServer", "NORMAL"};
    if (waiting)
        return {"Confirm", "WaitngSubscription", "NORMAL"};
    if (canBuy(payment, purchaseChannel))
        return {"BuyPremium", "PremiumErr", "PREMIUM"};
    return {"Contactus", "BuyDisabled", "CONTACT"};
}

}  // namespace home

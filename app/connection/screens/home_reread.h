#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connection/screens/home_rules.h"

// The home screen's periodic re-read as one plain function: from what is stored and what the
// screen shows now to the new labels and the things to do, in order. The screen's coroutine only
// asks the host and carries the steps out.
namespace home {

// What the re-read starts from.
struct ReReadInput {
    Json document = Json::object();  // the stored document; an empty object when none is usable
    // The usable entries (an empty object when none) of the connected server and of the pick.
    Json connectedEntry = Json::object();
    Json pickedEntry = Json::object();
    // The stored preferences it reads.
    std::string pickedId;     // the user's pick of a server
    std::string connectedId;  // the connected server's record
    bool trialNoticeShown = false;
    std::string noticeId;  // the service notice shown last
    std::optional<int64_t> lastOfferedVersion;
    // The host's answers.
    bool running = false;
    // This screen's start was answered but the host's core is not up yet: the connection being
    // made is still shown (`connectedEntry` is then looked up too).
    bool starting = false;
    bool logInUse = false;
    int64_t nowSeconds = 0;
    std::string pageKey;     // the screen's opening reason
    std::string ownVersion;  // version, ".", build number
    // What the screen shows now, kept unless the document changes it.
    bool waiting = false;
    std::string labelColor = "GOLD";
    std::string purchaseChannel = "N";
    std::string trialConsumption;
    bool alertOpen = false;
    // The `TEST_TIME` whose end already had its forced refresh (one per trial, not one per
    // re-read).
    std::optional<int64_t> trialEndRefreshed;
};

struct Step {
    enum class Kind {
        ForgetConnection,  // remove the connected server's record
        ForgetPick,        // remove the user's pick
        StopCore,          // stop the connection and wait for it
        ReconnectLater,    // connect to the pick once the power button's guard has passed
        PressPower,        // the power button's action
        ForcedRefresh,     // a forced configuration refresh, not waited for
        ReportOff,         // report "OFF" for server `text`, not waited for
        StoreText,         // preference `key` = `text`
        StoreNumber,       // preference `key` = `number`
        ShowAlert,         // the card: `button`, `text`, `icon`, `alertKind`
        Warn,              // `text` goes to the log
    };
    Kind kind;
    std::string key;
    std::string text;
    int64_t number = 0;
    std::string button;
    std::string icon;
    std::string alertKind;

    bool operator==(const Step&) const = default;
};

struct ReReadResult {
    bool subscriber = false;
    bool waiting = false;
    std::string labelColor;
    bool payment = false;
    std::optional<bool> connected;  // nullopt: the connection state shown stays as it is
    std::string subscriptionLabel;
    std::string locationLabel;
    std::string serverLabel;
    int testMinutes = 0;
    std::string purchaseChannel;
    std::string updateAddress;
    std::string trialConsumption;
    std::string reloadFlag;
    std::string logFlag;
    bool alertOpen = false;  // a card is up (at most one is shown per re-read)
    std::optional<int64_t> trialEndRefreshed;
    std::vector<Step> steps;
};

ReReadResult reRead(const ReReadInput& in, const Translate& tr);

}  // namespace home

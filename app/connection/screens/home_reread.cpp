/*
 * Turns one snapshot of the stored document, preferences, host answers and shown state into new
 * labels and an ordered list of steps for the caller to carry out. Labels start from defaults and
 * are overwritten by the subscription, then the connection, then the trial. After that come the
 * cards: the trial card goes before the service notice, and the notice before the update offer,
 * each of the later two held back while a card is open. The time arrives with the input, so
 * nothing here reads a clock.
 */
#include "connection/screens/home_reread.h"

#include "connection/server_manager.h"
#include "shell/config_document.h"
#include "shell/filter.h"
#include "shell/text_codec.h"

namespace home {

namespace {

// Searches the document's raw server list, so it can still find an entry that `connectedEntry`
// leaves out as unusable. The result points into `doc` and is valid only while that lives; null
// when the list is missing, is no array or has no such id.
const Json* findById(const Json& doc, const std::string& id) {
    const auto it = doc.find("SERVERS");
    if (it == doc.end() || !it->is_array())
        return nullptr;
    for (const Json& entry : *it)
        if (entry.is_object() && servers::idOf(entry) == id)
            return &entry;
    return nullptr;
}

Step step(Step::Kind kind) {
    return Step{.kind = kind};
}

// The button comes before the text, and both are expected already translated. The kind is NORMAL
// unless the caller changes it afterwards.
Step alert(std::string button, std::string text, std::string icon) {
    return Step{.kind = Step::Kind::ShowAlert,
                .text = std::move(text),
                .button = std::move(button),
                .icon = std::move(icon),
                .alertKind = "NORMAL"};
}

}  // namespace

ReReadResult reRead(const ReReadInput& in, const Translate& tr) {
    ReReadResult out;
    std::vector<Step>& steps = out.steps;
    const Json& user = configdoc::section(in.document, "USER");
    const Json& main = configdoc::section(in.document, "MAIN_CONFIG");
    const std::string automaticChoice = tr("SelectServer") + " (" + tr("Automode") + ")";

    std::string subscriptionLabel = tr("BuyPremium");
    std::string locationLabel = tr("Location");
    std::string serverLabel = automaticChoice;
    // Carried over from the screen, so a re-read that finds no pending subscription leaves both as
    // they were.
    out.waiting = in.waiting;
    out.labelColor = in.labelColor;
    out.alertOpen = in.alertOpen;

    const Subscription sub = subscription(user, tr);
    out.subscriber = sub.subscriber;
    if (sub.subscriber) {
        subscriptionLabel = sub.label;
    } else if (sub.pending) {
        subscriptionLabel = sub.label;
        out.labelColor = "BLUE";
        out.waiting = true;
    }
    out.payment = configdoc::text(main, "PAYMENT") == "ACTIVE";

    const int64_t testTime = decimal(recordText(user, "TEST_TIME")).value_or(0);
    // The trial counts as over only 30 seconds after its end: with TEST_TIME 1000 it still runs at
    // 1029 and is over at 1030. A missing or unreadable time becomes 0, which means no trial.
    const bool trialOver = !sub.subscriber && testTime > 0 && testTime <= in.nowSeconds - 30;
    // A test server is no longer usable once the trial is over, so it looks withdrawn; the
    // trial's own rule below ends that connection (one stop, one "OFF"), not the power button.
    const Json* connectedInDocument = findById(in.document, in.connectedId);
    // The "Server" opening is left out because its own branch already stops the core; taking both
    // would queue two stops.
    const bool trialServerEnds = trialOver && in.running && !in.connectedId.empty() &&
                                 in.pageKey != "Server" && connectedInDocument &&
                                 configdoc::text(*connectedInDocument, "type") == "test";

    if (in.running && !in.connectedId.empty()) {
        if (trialServerEnds) {
            // Handled with the trial below.
        } else if (in.pageKey == "Server") {
            // Another server was picked while connected: stop, then connect to the pick.
            steps.push_back(step(Step::Kind::ForgetConnection));
            steps.push_back(step(Step::Kind::StopCore));
            // Must follow StopCore: the power button's action ends a running connection and starts
            // one only when the core is down.
            steps.push_back(step(Step::Kind::ReconnectLater));
            out.connected = false;
        } else if (in.connectedEntry.empty() ||
                   configdoc::text(in.connectedEntry, "status") != "active") {
            // The connected server was withdrawn: the power button's action ends the connection.
            steps.push_back(step(Step::Kind::ForgetPick));
            // No ForgetConnection here: the action reads the connected id from the store after the
            // stop, and without it no "OFF" would be reported. The pick goes first because the
            // action puts the automatic choice on the label only when no pick is stored.
            steps.push_back(step(Step::Kind::PressPower));
        } else {
            serverLabel = locationLabel = recordText(in.connectedEntry, "name");
            out.connected = true;
        }
    } else if (in.starting && !in.connectedId.empty() && !in.connectedEntry.empty()) {
        // The connected state shown stays until the core is up or the start is given up.
        serverLabel = locationLabel = recordText(in.connectedEntry, "name");
    } else if (!in.pickedId.empty()) {
        // A pick that is no longer usable or has no name leaves the automatic choice on the label.
        if (!in.pickedEntry.empty() && !recordText(in.pickedEntry, "name").empty())
            serverLabel = recordText(in.pickedEntry, "name");
        out.connected = false;
    } else if (!in.running) {
        // A core that runs with neither a connected record nor a pick reaches no branch, so
        // `connected` stays unset and the screen keeps its state.
        out.connected = false;
    }

    out.trialEndRefreshed = in.trialEndRefreshed;
    // After the trial the service's document changes: fetch it at once, but once per trial.
    const auto refreshAfterTrial = [&] {
        // An unset value never equals a time, so the first end always refreshes; a later trial
        // with another TEST_TIME gets its own refresh.
        if (in.trialEndRefreshed == testTime)
            return;
        steps.push_back(step(Step::Kind::ForcedRefresh));
        out.trialEndRefreshed = testTime;
    };
    if (!sub.subscriber && testTime > 0) {
        if (!trialOver) {
            // During the 30 seconds of grace TEST_TIME already lies in the past here.
            out.testMinutes = testMinutes(testTime, in.nowSeconds);
            if (!in.trialNoticeShown) {
                steps.push_back(
                    Step{.kind = Step::Kind::StoreText, .key = pref::kTestedAlert, .text = "true"});
                std::string amount;
                if (const auto bytes = decimal(in.trialConsumption))
                    amount = Filter::getFileSizeString(*bytes);
                // An empty or zero consumption shows no amount, whatever the conversion above made
                // of it.
                if (in.trialConsumption.empty() || in.trialConsumption == "0")
                    amount.clear();
                // One card is shown at a time, so the notices below wait for the next re-read
                // instead of covering this one.
                out.alertOpen = true;
                steps.push_back(alert(tr("Confirm"),
                                      testedAlertText(tr("TestedAlert"), out.testMinutes, amount),
                                      "timer"));
            }
        } else if (trialServerEnds) {
            // The test period is over: a test server may no longer be used.
            steps.push_back(step(Step::Kind::ForgetConnection));
            steps.push_back(step(Step::Kind::ForgetPick));
            steps.push_back(step(Step::Kind::StopCore));
            // The step carries the id itself, since the stored record is already removed by the
            // time it runs.
            steps.push_back(Step{.kind = Step::Kind::ReportOff, .text = in.connectedId});
            out.connected = false;
            locationLabel = tr("Location");
            serverLabel = automaticChoice;
            refreshAfterTrial();
        } else {
            // No test server is in use, so there is nothing to stop; only the document is fetched
            // again.
            refreshAfterTrial();
        }
    }

    if (!out.alertOpen && configdoc::text(main, "NOTICES_STATUS") == "ACTIVE") {
        const std::string noticeId = recordText(main, "NOTICES_ID");
        if (in.noticeId != noticeId) {
            const auto decoded = textcodec::base64Decode(configdoc::text(main, "NOTICES_TEXT"));
            if (decoded) {
                out.alertOpen = true;
                steps.push_back(
                    Step{.kind = Step::Kind::StoreText, .key = pref::kNoticesId, .text = noticeId});
                // The id is stored just before the card, so the same notice is not raised at the
                // next re-read.
                steps.push_back(
                    alert(tr("Confirm"), textcodec::sanitizeUtf8(*decoded), "notifications"));
            } else {
                // The id is not stored and no card is marked open: the notice is tried again at
                // the next re-read, and the update offer below may still appear now.
                steps.push_back(Step{.kind = Step::Kind::Warn,
                                     .text = "home: the notice text is not Base64; not shown"});
            }
        }
    }

    if (!out.alertOpen) {
        const auto offer =
            versionToOffer(configdoc::text(main, "VERSION"), in.ownVersion, in.lastOfferedVersion);
        if (offer) {
            out.alertOpen = true;
            // Remembers the offered version, which later re-reads get back as
            // `lastOfferedVersion`.
            steps.push_back(
                Step{.kind = Step::Kind::StoreNumber, .key = pref::kVersionId, .number = *offer});
            Step card = alert(tr("UpdateNow"), tr("VersionText"), "system_update");
            card.alertKind = "UPDATE";
            steps.push_back(std::move(card));
        }
    }

    out.subscriptionLabel = std::move(subscriptionLabel);
    out.locationLabel = std::move(locationLabel);
    out.serverLabel = std::move(serverLabel);
    // Without ICN in the document the channel shown now is kept, while a missing SHOWRELOAD falls
    // back to "N".
    out.purchaseChannel = configdoc::text(user, "ICN", in.purchaseChannel);
    out.updateAddress = configdoc::text(main, "U_WINDOWS");
    out.trialConsumption = recordText(user, "TEST_CONSUM");
    out.reloadFlag = configdoc::text(user, "SHOWRELOAD", "N");
    out.logFlag = in.logInUse ? "Y" : "N";
    return out;
}

}  // namespace home

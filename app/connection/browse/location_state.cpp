/*
 * Asks the service how it sees the client and keeps the answer for the screen. start() runs
 * whois(), which publishes the five values together or not at all. A failure leads to
 * showFailure(), whose callback runs whois() again, while a cancelled request ends silently. The
 * coroutine can outlast this object, so it works on its own copies and checks a guarded pointer
 * after each wait.
 */
#include "connection/browse/location_state.h"

#include <QPointer>
#include <array>

#include "connection/vpn_manager.h"
#include "shell/config_document.h"
#include "shell/fire_and_forget.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/service_client.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"

LocationState::LocationState(ConnectionServices services, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_canceller(std::make_shared<RequestCanceller>()) {}

LocationState::~LocationState() {
    // The guarded pointer is still set during this destructor, so the flag has to drop before the
    // cancel: a whois() resumed from it then shows no dialog.
    m_alive = false;
    m_canceller->cancel();
}

void LocationState::start() {
    fireAndForget(whois(), "location");
}

QCoro::Task<void> LocationState::whois() {
    QPointer<LocationState> self(this);
    ConnectionServices services = m_services;
    std::shared_ptr<RequestCanceller> canceller = m_canceller;
    bool failed = false;
    try {
        // Stays empty while the VPN is not running; "null" is sent when it runs but no server id
        // is stored.
        std::string serverId;
        if (co_await services.vpn.isRunning())
            serverId = services.store.getString(pref::kConnectedServerId).value_or("null");
        if (!self)
            co_return;
        ServiceRequest request;
        request.path = "api/ip";
        request.token = TokenMode::StoredAsText;
        request.extraHeaders = {{"SERVERID", serverId}};
        request.canceller = canceller;
        const ServiceReply reply = co_await services.service.send(std::move(request));
        if (!self || reply.outcome == ServiceReply::Outcome::Cancelled)
            co_return;
        failed = !reply.ok();
        if (reply.ok()) {
            const configdoc::Json& who = configdoc::section(reply.body, "WHOIS");
            static const std::array<const char*, 5> keys = {"ip", "country", "city", "region",
                                                            "isp"};
            bool complete = true;
            // contains() is tested first because indexing a const object needs an existing key.
            // One missing or non-string value rejects the whole set, so the conversions below
            // always meet strings.
            for (const char* key : keys)
                complete = complete && who.contains(key) && who[key].is_string();
            if (complete) {
                auto value = [&who](const char* key) {
                    return QString::fromStdString(who[key].get<std::string>());
                };
                m_ip = value("ip");
                m_country = value("country");
                m_city = value("city");
                m_region = value("region");
                m_isp = value("isp");
                m_loading = false;
                emit changed();
            }
            // A complete reply whose STATUS is not SUC still fills the screen, and the failure
            // card is shown as well.
            failed = !complete || configdoc::text(reply.body, "STATUS") != "SUC";
        }
    } catch (...) {
        failed = true;  // no device identifier, or the host did not answer
    }
    // The handler above can also be reached after the object has gone, so `self` is tested before
    // the flag.
    if (failed && self && self->m_alive)
        self->showFailure();
}

void LocationState::showFailure() {
    const LocalizationService& loc = m_services.localization;
    QPointer<LocationState> self(this);
    m_services.dialogs.showMessage(
        loc.translate(QStringLiteral("MainError")), loc.translate(QStringLiteral("CheckNetwork")),
        QStringLiteral("error_outline"),
        [self] {
            // The dialog may be answered after the screen has closed.
            if (self && self->m_alive)
                fireAndForget(self->whois(), "location");
        },
        DialogOptions{true, 700, false});
}

void LocationState::goHome() {
    m_services.navigator.replaceAll(screen::Home);
}

void LocationState::willPop() {
    goHome();
}

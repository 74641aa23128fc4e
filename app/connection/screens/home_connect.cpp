// The home screen's power button: connect to the chosen server or end the connection, and tell
// the service about either.

#include <QDebug>

#include "connection/refresh/send_server_status.h"
#include "connection/screens/home_rules.h"
#include "connection/screens/home_state.h"
#include "connection/supervisor/connection_supervisor.h"
#include "connection/vpn_manager.h"
#include "shell/config_document.h"
#include "shell/fire_and_forget.h"
#include "shell/preference_store.h"
#include "shell/ui/ui_platform.h"

namespace {

using Json = nlohmann::ordered_json;

const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

// Taps on the power button are ignored this long after each connect or disconnect.
constexpr qint64 kGuardMs = 1500;
// How long a started connection is shown as such while the host's core is not up yet.
constexpr qint64 kStartingMs = 10000;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The reporter outlives any one call; this holds it for the call's whole length.
QCoro::Task<void> sendStatus(std::shared_ptr<SendServerStatus> sender, QPointer<QObject> screen,
                             QString status, QString serverId) {
    co_await sender->send(screen, status, serverId);
}

}  // namespace

void HomeState::report(const QString& status, const std::string& serverId) {
    fireAndForget(sendStatus(m_status, QPointer<QObject>(this), status, q(serverId)),
                  "home status report");
}

QCoro::Task<void> HomeState::reconnectAfterStop() {
    QPointer<HomeState> self(this);
    co_await m_services.delay(kGuardMs);
    if (!self)
        co_return;
    vpn();
    m_pageKey.clear();
    emit changed();
}

void HomeState::vpn() {
    fireAndForget(vpnFlow(), "home connect action");
}

QCoro::Task<void> HomeState::vpnFlow() {
    if (!m_ready)
        co_return;
    m_ready = false;
    // What the supervisor last said is over once the user acts.
    m_notice.clear();
    emit changed();
    QPointer<HomeState> self(this);

    Outcome outcome = Outcome::Done;
    try {
        outcome = co_await vpnSteps();
    } catch (const std::exception& e) {
        // The action ends where the bridge failed; the button still comes back after the guard.
        qWarning() << "home: connect action failed:" << e.what();
        outcome = Outcome::Failed;
    }
    if (!self || outcome == Outcome::Gone || outcome == Outcome::Stopped)
        co_return;
    if (outcome == Outcome::Done)
        getConfigs();
    co_await m_services.delay(kGuardMs);
    if (!self)
        co_return;
    m_ready = true;
    emit changed();
}

QCoro::Task<HomeState::Outcome> HomeState::vpnSteps() {
    QPointer<HomeState> self(this);
    VpnManager& bridge = m_services.vpn;
    PreferenceStore& store = m_services.store;
    const Json doc = configdoc::read(store).value_or(Json::object());
    const std::string custom = store.getString(pref::kCustomSelectedServer).value_or("");
    const bool vip = configdoc::text(configdoc::section(doc, "USER"), "VIP") == "TRUE";

    const bool running = co_await bridge.isRunning();
    if (!self)
        co_return Outcome::Gone;

    if (running) {
        if (custom.empty())
            m_serverLabel = automaticChoiceText();
        m_locationLabel = loc("Location");
        m_connected = kFalse;
        m_startingUntil.reset();
        emit changed();
        co_await bridge.sTOP();
        if (!self)
            co_return Outcome::Gone;
        const std::string id = store.getString(pref::kConnectedServerId).value_or("");
        removeConnectedRecord();
        if (!id.empty())
            report(QStringLiteral("OFF"), id);
        co_return Outcome::Done;
    }

    const bool permitted = co_await bridge.checkPermission();
    if (!self)
        co_return Outcome::Gone;
    if (!permitted) {
        m_ready = true;
        emit changed();
        const bool added = co_await bridge.addPermission();
        if (!self)
            co_return Outcome::Gone;
        if (added)
            vpn();
        co_return Outcome::Done;
    }

    const bool network = co_await m_services.platform.hasNetwork();
    if (!self)
        co_return Outcome::Gone;
    if (!network) {
        showAlert(loc("Confirm"), loc("NoInternetErr"), QStringLiteral("wifi_off"),
                  QStringLiteral("NORMAL"));
        m_ready = true;
        emit changed();
        co_return Outcome::Stopped;
    }

    // Servers that stopped answering in this run are passed over while others are left; the
    // user's own pick is still theirs to try.
    ServerManager::Ids leftOut =
        m_services.supervisor ? m_services.supervisor->leftOut() : ServerManager::Ids{};
    leftOut.erase(custom);
    Json server = m_servers.getSelectedForConnect(leftOut);
    if (server.empty())
        server = m_servers.getSelectedForConnect();
    if (!server.empty()) {
        const std::string name = home::recordText(server, "name");
        m_serverLabel = m_locationLabel = q(name);
        m_connected = kTrue;
        emit changed();
        store.setString(pref::kConnectedServerId, home::recordText(server, "id"));
        store.setString(pref::kConnectedServerName, name);
        store.setString(pref::kConnectedServerIcon, home::recordText(server, "icon"));
        store.setString(pref::kConnectedServerConfig, home::recordText(server, "config"));
        store.setString(pref::kConnectedServerCore, home::recordText(server, "core"));
        const bool started = co_await bridge.sTART(QPointer<QObject>(this));
        if (!self)
            co_return Outcome::Gone;
        if (started)
            m_startingUntil = m_services.nowMs() + kStartingMs;
        const std::string id = store.getString(pref::kConnectedServerId).value_or("");
        if (!id.empty())
            report(QStringLiteral("ON"), id);
        co_return Outcome::Done;
    }

    const home::Alert alert = home::noServerAlert(vip, m_waiting == kTrue, m_payment == kTrue,
                                                  m_purchaseChannel.toStdString());
    showAlert(loc(alert.buttonKey.c_str()), loc(alert.messageKey.c_str()),
              QStringLiteral("error_outline"), q(alert.kind));
    co_return Outcome::Done;
}

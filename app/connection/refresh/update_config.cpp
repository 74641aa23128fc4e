#include "connection/refresh/update_config.h"

#include <memory>

#include "connection/ping_config.h"
#include "connection/refresh/connected_record.h"
#include "connection/refresh/send_server_status.h"
#include "connection/server_manager.h"
#include "connection/vpn_manager.h"
#include "shell/client_identity.h"
#include "shell/config_document.h"
#include "shell/fire_and_forget.h"
#include "shell/preference_store.h"
#include "shell/service_client.h"

namespace {

constexpr qint64 kPingIntervalMs = 60000;
constexpr qint64 kMinuteMs = 60000;

ServerManager serverManager(const ConnectionServices& services) {
    auto now = services.nowMs;
    return ServerManager(services.store, [now] { return int64_t(now() / 1000); });
}

// The account is gone: the program ends a second after the wipe, whatever the refresh does.
QCoro::Task<void> exitSoon(ConnectionServices services) {
    co_await services.delay(1000);
    services.exitProcess(0);
}

// A second after the withdrawn server was dropped: the replacement becomes the connected server
// and, while the screen is there, the connection starts on it and is reported.
QCoro::Task<void> moveToReplacement(ConnectionServices services, QPointer<QObject> screen,
                                    configdoc::Json replacement,
                                    std::shared_ptr<SendServerStatus> reporter) {
    co_await services.delay(1000);
    if (replacement.empty())
        co_return;
    PreferenceStore& store = services.store;
    connectedrecord::store(store, replacement);
    if (!screen)
        co_return;
    co_await services.vpn.sTART(screen);
    if (!screen)
        co_return;
    co_await reporter->send(
        screen, QStringLiteral("ON"),
        QString::fromStdString(store.getString(pref::kConnectedServerId).value_or("")));
}

// The reporter is held for the report's whole length.
QCoro::Task<void> sendStatus(std::shared_ptr<SendServerStatus> reporter, QPointer<QObject> screen,
                             QString status, QString serverId) {
    co_await reporter->send(std::move(screen), std::move(status), std::move(serverId));
}

QCoro::Task<bool> refresh(ConnectionServices services, QPointer<QObject> screen, bool force) {
    PreferenceStore& store = services.store;
    const configdoc::Json stored = configdoc::read(store).value_or(configdoc::Json::object());
    const int64_t wait =
        parseUpdateWait(configdoc::text(configdoc::section(stored, "MAIN_CONFIG"), "UPDATEWAIT"));
    const int64_t last = configdoc::timeStamp(store, pref::kUpdatedTimeStamp);
    const int64_t pingLast = configdoc::timeStamp(store, pref::kPingUpdatedTimeStamp);
    const int64_t now = services.nowMs();

    if (pingLast == 0 || now - pingLast > kPingIntervalMs) {
        store.setInt(pref::kPingUpdatedTimeStamp, now);
        fireAndForget(services.ping.runPing(), "latency measurement");
    }
    if (!(last == 0 || now - last > wait * kMinuteMs || force))
        co_return false;
    // Written before the request, so that a failing one also waits a full interval.
    store.setInt(pref::kUpdatedTimeStamp, now);

    try {
        co_await services.identity.userAgent();
        co_await services.identity.deviceID();
    } catch (...) {
        co_return false;
    }
    if (!screen)
        co_return false;

    // A document asked for before the account was wiped belongs to the account that is gone.
    const uint64_t wipes = store.wipes();
    ServiceRequest request;
    request.path = "api";
    ServiceReply reply = co_await services.service.send(std::move(request));
    if (!reply.ok())
        co_return false;

    const bool running = co_await services.vpn.isRunning();
    if (store.wipes() != wipes)
        co_return false;
    configdoc::write(store, reply.text);

    const configdoc::Json& user = configdoc::section(reply.body, "USER");
    const auto status = user.find("STATUS");
    if (status != user.end() && status->is_string() && (*status == "INACTIVE" || *status == "")) {
        store.clear();
        // The program ends whether or not the host manages to stop the connection.
        fireAndForget(exitSoon(services), "ending an inactive account");
        if (running)
            co_await services.vpn.sTOP();
        // Nothing of the wiped account is left to check, and a latency run now would store a
        // ping list again.
        co_return true;
    }

    if (running) {
        auto reporter = std::make_shared<SendServerStatus>(services);
        ServerManager manager = serverManager(services);
        const std::string connectedId = store.getString(pref::kConnectedServerId).value_or("");
        const configdoc::Json connected = manager.getSelected(connectedId);
        if (configdoc::text(connected, "status") == "inactive") {
            co_await services.vpn.sTOP();
            // The user's pick goes with this change anyway; a pick that is withdrawn too (the
            // connected server itself, say) must not be chosen as the replacement.
            const std::string picked = store.getString(pref::kCustomSelectedServer).value_or("");
            if (!picked.empty() &&
                configdoc::text(manager.getSelected(picked), "status") == "inactive")
                store.remove(pref::kCustomSelectedServer);
            const configdoc::Json replacement = manager.getSelectedForConnect();
            if (replacement.empty() && !screen)
                co_return false;
            store.remove(pref::kCustomSelectedServer);
            connectedrecord::forget(store);
            // The report and its retries run on their own: the record is already gone.
            if (replacement.empty())
                fireAndForget(sendStatus(reporter, screen, QStringLiteral("OFF"),
                                         QString::fromStdString(connectedId)),
                              "reporting the end of a withdrawn server's connection");
            fireAndForget(moveToReplacement(services, screen, replacement, reporter),
                          "moving the connection");
        }
    }

    fireAndForget(services.ping.runPing(), "latency measurement");
    co_return true;
}

}  // namespace

QCoro::Task<bool> updateConfig(ConnectionServices services, QPointer<QObject> screen, bool force) {
    try {
        co_return co_await refresh(std::move(services), std::move(screen), force);
    } catch (...) {
        co_return false;
    }
}

RefreshFn configRefresh(const ConnectionServices& services) {
    // The copy held here does not carry the entry point itself: a refresh never refreshes.
    return [services](QPointer<QObject> screen, bool force) {
        return updateConfig(services, std::move(screen), force);
    };
}

/*
 * Takes the connected-server record out of the store and reports "OFF" for its id, either waiting
 * up to a limit or without waiting. The record goes before the report is sent, so a second call
 * finds no id and sends nothing.
 */
#include "connection/refresh/connection_end.h"

#include <QCoroTimer>
#include <QTimer>
#include <memory>

#include "connection/refresh/send_server_status.h"
#include "shell/config_document.h"
#include "shell/fire_and_forget.h"
#include "shell/preference_store.h"

namespace connectionend {

// The id is read before the keys go. A missing one gives an empty text, which both callers treat
// as nothing to report.
std::string takeConnectedRecord(PreferenceStore& store) {
    const std::string id = store.getString(pref::kConnectedServerId).value_or("");
    for (const char* key :
         {pref::kConnectedServerId, pref::kConnectedServerName, pref::kConnectedServerIcon,
          pref::kConnectedServerConfig, pref::kConnectedServerCore})
        store.remove(key);
    return id;
}

QCoro::Task<void> atProgramEnd(AppServices services, QPointer<QObject> owner, qint64 limitMs) {
    const std::string id = takeConnectedRecord(services.store);
    if (id.empty())
        co_return;
    auto reporter = std::make_shared<SendServerStatus>(services);
    // The report and the time limit race on one timer: it runs out at the limit, or at once
    // when the report is done.
    auto done = std::make_shared<QTimer>();
    done->setSingleShot(true);
    done->start(std::chrono::milliseconds(limitMs));
    // The lambda takes parameters instead of captures because the coroutine frame keeps its
    // parameters, while captures would die with the temporary lambda at its first suspension.
    fireAndForget(
        [](std::shared_ptr<SendServerStatus> reporter, std::shared_ptr<QTimer> done,
           QPointer<QObject> owner, QString id) -> QCoro::Task<void> {
            co_await reporter->send(owner, QStringLiteral("OFF"), id);
            // Restarts the running timer at zero, which ends the wait below early.
            done->start(0);
        }(reporter, done, owner, QString::fromStdString(id)),
        "off report at the end");
    co_await *done;
    // Reached on both outcomes; after a timeout it stops a report still under way.
    reporter->cancel();
}

void clearLeftoverRecord(AppServices services, QPointer<QObject> owner) {
    const std::string id = takeConnectedRecord(services.store);
    if (id.empty())
        return;
    auto reporter = std::make_shared<SendServerStatus>(services);
    fireAndForget(
        [](std::shared_ptr<SendServerStatus> reporter, QPointer<QObject> owner,
           QString id) -> QCoro::Task<void> {
            co_await reporter->send(owner, QStringLiteral("OFF"), id);
        }(reporter, owner, QString::fromStdString(id)),
        "off report for a leftover record");
}

}  // namespace connectionend

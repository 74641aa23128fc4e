#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "shell/http_transport.h"
#include "shell/ui/app_services.h"

// Tells the service that a connection went "ON" or "OFF" on a server; retried a few times.
class SendServerStatus {
public:
    explicit SendServerStatus(AppServices services);
    ~SendServerStatus();

    QCoro::Task<void> send(QPointer<QObject> screen, QString status, QString serverId);
    // Aborts the requests of this reporter that are still under way.
    void cancel();

private:
    AppServices m_services;
    // One cancellation token for all of this reporter's requests; shared with the requests so
    // that it outlives a reporter dropped while they run.
    std::shared_ptr<RequestCanceller> m_canceller;
};

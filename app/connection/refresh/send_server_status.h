#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "shell/ui/app_services.h"

// Tells the service that a connection went "ON" or "OFF" on a server; retried a few times.
class SendServerStatus {
public:
    explicit SendServerStatus(AppServices services);
    ~SendServerStatus();

    QCoro::Task<void> send(QPointer<QObject> screen, QString status, QString serverId);
    // Aborts the requests of this reporter that are still under way.
    void cancel();

    // One cancellation token for all of a reporter's requests; shared with the requests so that
    // they outlive a reporter dropped while they run.
    struct Channel;

private:
    AppServices m_services;
    std::shared_ptr<Channel> m_channel;
};

#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app_services.h"

// Tells the service that a connection went "ON" or "OFF" on a server; retried a few times.
class SendServerStatus {
public:
    explicit SendServerStatus(AppServices services) : m_services(std::move(services)) {}

    QCoro::Task<void> send(QPointer<QObject> screen, QString status, QString serverId);

private:
    AppServices m_services;
};

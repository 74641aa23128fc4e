#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include "connection/connection_services.h"

// The periodic refresh of the configuration document, shared by every screen that calls it.
class UpdateConfig {
public:
    explicit UpdateConfig(ConnectionServices services) : m_services(std::move(services)) {}

    // Fetches and stores a new document when one is due (or `force`); true when a new document
    // was stored. `screen` is the caller: when it is gone after a wait, nothing more happens.
    QCoro::Task<bool> update(QPointer<QObject> screen, bool force);

private:
    ConnectionServices m_services;
};

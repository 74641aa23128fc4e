#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include "connection/connection_services.h"

// The periodic refresh of the configuration document, shared by every screen that calls it.
// Fetches and stores a new document when one is due (or `force`); true when a new document was
// stored. `screen` is the caller: when it is gone after a wait, nothing more happens. Never
// throws.
QCoro::Task<bool> updateConfig(ConnectionServices services, QPointer<QObject> screen, bool force);

// The refresh above as the services' entry point (`AppServices::refresh`) over `services`.
RefreshFn configRefresh(const ConnectionServices& services);

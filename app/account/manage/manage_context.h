#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "connection/connection_services.h"
#include "shell/config_document.h"

// What every account management screen is made with: the shared services and the configuration
// refresh (the program passes UpdateConfig's; tests may pass their own).
struct ManageContext {
    using Refresh = std::function<QCoro::Task<bool>(QPointer<QObject> screen, bool force)>;

    ConnectionServices services;
    Refresh refresh;

    // The stored document, or nullopt when none is usable.
    std::optional<configdoc::Json> document() const;
    QString tr(const char* key) const;
    // Material icon glyphs of the result dialogs.
    static QString successIcon() { return QStringLiteral("check_circle"); }
    static QString errorIcon() { return QStringLiteral("error_outline"); }
};

// Runs the refresh without waiting for it (its result is not needed by the caller).
void startRefresh(ManageContext::Refresh refresh, QPointer<QObject> screen, bool force);

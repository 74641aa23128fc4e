#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "connection/connection_services.h"
#include "shell/config_document.h"

// What every account management screen is made with: the shared services (the configuration
// refresh among them) and the helpers they all use.
struct ManageContext {
    ConnectionServices services;

    // The stored document, or nullopt when none is usable.
    std::optional<configdoc::Json> document() const;
    QString tr(const char* key) const;
    // Material icon glyphs of the result dialogs.
    static QString successIcon() { return QStringLiteral("check_circle"); }
    static QString errorIcon() { return QStringLiteral("error_outline"); }
};

// Runs the refresh without waiting for it (its result is not needed by the caller).
void startRefresh(RefreshFn refresh, QPointer<QObject> screen, bool force);

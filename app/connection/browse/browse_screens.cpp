/*
 * Registers three screens with the navigator, each with its QML address and a factory that makes a
 * new state object per call. The factories outlive this function, so they capture their own copy
 * of the services.
 */
#include "connection/browse/browse_screens.h"

#include <QUrl>
#include <memory>

#include "connection/browse/flag_cache.h"
#include "connection/browse/location_state.h"
#include "connection/browse/logs_state.h"
#include "connection/browse/server_state.h"
#include "connection/connection_services.h"
#include "shell/service_client.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"

void registerBrowseScreens(const ConnectionServices& services) {
    // Flags stay cached for as long as the screens can be opened, that is the whole run.
    auto flags = std::make_shared<FlagCache>(services.service.transport());
    Navigator& navigator = services.navigator;
    // The captured pointer keeps the cache alive after this function returns, and each server
    // screen shares it; a cache per screen would download the flags again at every opening.
    navigator.registerScreen(
        screen::Server, QUrl("qrc:/qt/qml/Tovren/Connection/Browse/Server.qml"),
        [services, flags](const QVariantMap&) { return new ServerState(services, flags); });
    navigator.registerScreen(screen::Logs, QUrl("qrc:/qt/qml/Tovren/Connection/Browse/Logs.qml"),
                             [services](const QVariantMap&) { return new LogsState(services); });
    navigator.registerScreen(
        screen::Location, QUrl("qrc:/qt/qml/Tovren/Connection/Browse/Location.qml"),
        [services](const QVariantMap&) { return new LocationState(services); });
}

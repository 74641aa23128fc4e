#include "connection/browse/browse_screens.h"

#include <QQmlEngine>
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
    qmlRegisterUncreatableType<ServerState>("Tovren", 1, 0, "ServerState", "made by the navigator");
    qmlRegisterUncreatableType<LogsState>("Tovren", 1, 0, "LogsState", "made by the navigator");
    qmlRegisterUncreatableType<LocationState>("Tovren", 1, 0, "LocationState",
                                              "made by the navigator");

    // Flags stay cached for as long as the screens can be opened, that is the whole run.
    auto flags = std::make_shared<FlagCache>(services.service.transport());
    Navigator& navigator = services.navigator;
    navigator.registerScreen(
        screen::Server, QUrl("qrc:/tovren/qml/Server.qml"),
        [services, flags](const QVariantMap&) { return new ServerState(services, flags); });
    navigator.registerScreen(screen::Logs, QUrl("qrc:/tovren/qml/Logs.qml"),
                             [services](const QVariantMap&) { return new LogsState(services); });
    navigator.registerScreen(
        screen::Location, QUrl("qrc:/tovren/qml/Location.qml"),
        [services](const QVariantMap&) { return new LocationState(services); });
}

/*
 * Registers the home screen with the navigator: its QML address, and a factory that builds a
 * HomeState from the captured services and the reason argument and opens it before returning it.
 */
#include "connection/screens/connection_screens.h"

#include <QUrl>

#include "connection/connection_services.h"
#include "connection/screens/home_state.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"

void registerConnectionScreens(const ConnectionServices& services) {
    services.navigator.registerScreen(
        screen::Home, QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Connection/Screens/Home.qml")),
        [services](const QVariantMap& args) {
            auto* state = new HomeState(services, args.value(screenarg::Reason).toString());
            state->open();
            return state;
        });
}

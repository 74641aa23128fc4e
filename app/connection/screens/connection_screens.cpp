#include "connection/screens/connection_screens.h"

#include <QQmlEngine>
#include <QUrl>

#include "connection/connection_services.h"
#include "connection/screens/home_state.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"

void registerConnectionScreens(const ConnectionServices& services) {
    qmlRegisterUncreatableType<HomeState>("Tovren", 1, 0, "HomeState", "made by the navigator");
    services.navigator.registerScreen(
        screen::Home, QUrl(QStringLiteral("qrc:/tovren/qml/Home.qml")),
        [services](const QVariantMap& args) {
            auto* state = new HomeState(services, args.value(screenarg::Reason).toString());
            state->open();
            return state;
        });
}

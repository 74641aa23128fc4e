#include "connection/screens/connection_screens.h"

#include <QQmlEngine>
#include <QUrl>

#include "connection/connection_services.h"
#include "connection/screens/home_state.h"
#include "shell/ui/navigator.h"

void registerConnectionScreens(const ConnectionServices& services) {
    qmlRegisterUncreatableType<HomeState>("Tovren", 1, 0, "HomeState", "made by the navigator");
    // The opening reason travels in the screen's name: "Home" is the normal opening, "Home/Signup"
    // follows a new account, "Home/Server" another server picked while connected.
    const QUrl view(QStringLiteral("qrc:/tovren/qml/Home.qml"));
    for (const QString& key : {QString(), QStringLiteral("Signup"), QStringLiteral("Server")}) {
        const QString name = key.isEmpty() ? QStringLiteral("Home") : QStringLiteral("Home/") + key;
        services.navigator.registerScreen(name, view, [services, key] {
            auto* state = new HomeState(services, key);
            state->open();
            return state;
        });
    }
}

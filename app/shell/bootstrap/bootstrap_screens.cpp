/*
 * Registers the language screen with the navigator, giving its QML file and a factory for its
 * state object.
 */
#include "bootstrap_screens.h"

#include <QQmlEngine>
#include <QUrl>

#include "app_services.h"
#include "navigator.h"
#include "select_lang_state.h"

void registerBootstrapScreens(const AppServices& services) {
    qmlRegisterUncreatableType<SelectLangState>("Tovren", 1, 0, "SelectLangState",
                                                "made by the navigator");
    // The factory keeps its own copy of the services and builds a new state on each call.
    services.navigator.registerScreen("SelectLang", QUrl("qrc:/tovren/qml/SelectLang.qml"),
                                      [services] { return new SelectLangState(services); });
}

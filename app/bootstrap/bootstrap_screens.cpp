#include "bootstrap/bootstrap_screens.h"

#include <QQmlEngine>
#include <QUrl>

#include "bootstrap/onboarding_state.h"
#include "bootstrap/select_lang_state.h"
#include "bootstrap/splash_screen_state.h"
#include "connection/connection_services.h"
#include "shell/ui/navigator.h"

void registerBootstrapScreens(const ConnectionServices& services) {
    const char* made = "made by the navigator";
    qmlRegisterUncreatableType<SplashScreenState>("Tovren", 1, 0, "SplashScreenState", made);
    qmlRegisterUncreatableType<SelectLangState>("Tovren", 1, 0, "SelectLangState", made);
    qmlRegisterUncreatableType<MSliderState>("Tovren", 1, 0, "MSliderState", made);
    qmlRegisterUncreatableType<SelectLoginState>("Tovren", 1, 0, "SelectLoginState", made);

    Navigator& navigator = services.navigator;
    navigator.registerScreen("SplashScreen", QUrl("qrc:/tovren/qml/SplashScreen.qml"),
                             [services] { return new SplashScreenState(services); });
    navigator.registerScreen("SelectLang", QUrl("qrc:/tovren/qml/SelectLang.qml"),
                             [services] { return new SelectLangState(services); });
    navigator.registerScreen("MSlider", QUrl("qrc:/tovren/qml/MSlider.qml"),
                             [services] { return new MSliderState(services); });
    navigator.registerScreen("SelectLogin", QUrl("qrc:/tovren/qml/SelectLogin.qml"),
                             [services] { return new SelectLoginState(services); });
}

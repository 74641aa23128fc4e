#include "bootstrap/bootstrap_screens.h"

#include <QQmlEngine>
#include <QUrl>

#include "bootstrap/onboarding_state.h"
#include "bootstrap/select_lang_state.h"
#include "bootstrap/splash_screen_state.h"
#include "connection/connection_services.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"

void registerBootstrapScreens(const ConnectionServices& services) {
    const char* made = "made by the navigator";
    qmlRegisterUncreatableType<SplashScreenState>("Tovren", 1, 0, "SplashScreenState", made);
    qmlRegisterUncreatableType<SelectLangState>("Tovren", 1, 0, "SelectLangState", made);
    qmlRegisterUncreatableType<MSliderState>("Tovren", 1, 0, "MSliderState", made);
    qmlRegisterUncreatableType<SelectLoginState>("Tovren", 1, 0, "SelectLoginState", made);

    Navigator& navigator = services.navigator;
    navigator.registerScreen(
        screen::SplashScreen, QUrl("qrc:/tovren/qml/SplashScreen.qml"),
        [services](const QVariantMap&) { return new SplashScreenState(services); });
    navigator.registerScreen(
        screen::SelectLang, QUrl("qrc:/tovren/qml/SelectLang.qml"),
        [services](const QVariantMap&) { return new SelectLangState(services); });
    navigator.registerScreen(screen::MSlider, QUrl("qrc:/tovren/qml/MSlider.qml"),
                             [services](const QVariantMap&) { return new MSliderState(services); });
    navigator.registerScreen(
        screen::SelectLogin, QUrl("qrc:/tovren/qml/SelectLogin.qml"),
        [services](const QVariantMap&) { return new SelectLoginState(services); });
}

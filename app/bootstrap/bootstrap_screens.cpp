/*
 * Ties the names of the four start-up screens to their QML pages and to factories that build the
 * state object behind each page, so the navigator can create them on request.
 */
#include "bootstrap/bootstrap_screens.h"

#include <QUrl>

#include "bootstrap/onboarding_state.h"
#include "bootstrap/select_lang_state.h"
#include "bootstrap/splash_screen_state.h"
#include "connection/connection_services.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"

// The factories run after this call has returned, so each holds its own copy of the services
// instead of the reference. The navigator arguments are ignored, since none of these screens takes
// any.
void registerBootstrapScreens(const ConnectionServices& services) {
    Navigator& navigator = services.navigator;
    navigator.registerScreen(
        screen::SplashScreen, QUrl("qrc:/qt/qml/Tovren/Bootstrap/SplashScreen.qml"),
        [services](const QVariantMap&) { return new SplashScreenState(services); });
    navigator.registerScreen(
        screen::SelectLang, QUrl("qrc:/qt/qml/Tovren/Bootstrap/SelectLang.qml"),
        [services](const QVariantMap&) { return new SelectLangState(services); });
    navigator.registerScreen(screen::MSlider, QUrl("qrc:/qt/qml/Tovren/Bootstrap/MSlider.qml"),
                             [services](const QVariantMap&) { return new MSliderState(services); });
    navigator.registerScreen(
        screen::SelectLogin, QUrl("qrc:/qt/qml/Tovren/Bootstrap/SelectLogin.qml"),
        [services](const QVariantMap&) { return new SelectLoginState(services); });
}

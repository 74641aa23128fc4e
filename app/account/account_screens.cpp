/*
 * Registers the sign-in, sign-up and recovery screens with the navigator, each as a QML view
 * paired with a factory that builds its state object.
 */
#include "account/account_screens.h"

#include <QUrl>

#include "account/forgot_password_state.h"
#include "account/signin_state.h"
#include "account/signup_state.h"
#include "connection/connection_services.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"

// The factories run after this function has returned, so they capture `services` by value and not
// by reference. Every call makes a new state without a parent.
void registerAccountScreens(const ConnectionServices& services) {
    Navigator& navigator = services.navigator;
    navigator.registerScreen(screen::Signin, QUrl("qrc:/qt/qml/Tovren/Account/Signin.qml"),
                             [services](const QVariantMap&) { return new SigninState(services); });
    // A missing country code argument reaches the state as empty text.
    navigator.registerScreen(screen::Signup, QUrl("qrc:/qt/qml/Tovren/Account/Signup.qml"),
                             [services](const QVariantMap& args) {
                                 return new SignupState(
                                     services, args.value(screenarg::CountryCode).toString());
                             });
    navigator.registerScreen(
        screen::ForgotPassword, QUrl("qrc:/qt/qml/Tovren/Account/ForgotPassword.qml"),
        [services](const QVariantMap&) { return new ForgotPasswordState(services); });
}

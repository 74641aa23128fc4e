#include "account/account_screens.h"

#include <QQmlEngine>
#include <QUrl>

#include "account/forgot_password_state.h"
#include "account/signin_state.h"
#include "account/signup_state.h"
#include "components/country/country_registration.h"
#include "connection/connection_services.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"

void registerAccountScreens(const ConnectionServices& services) {
    registerCountryPickerTypes();
    qmlRegisterUncreatableType<SigninState>("Tovren", 1, 0, "SigninState", "made by the navigator");
    qmlRegisterUncreatableType<SignupState>("Tovren", 1, 0, "SignupState", "made by the navigator");
    qmlRegisterUncreatableType<ForgotPasswordState>("Tovren", 1, 0, "ForgotPasswordState",
                                                    "made by the navigator");
    Navigator& navigator = services.navigator;
    navigator.registerScreen(screen::Signin, QUrl("qrc:/tovren/qml/Signin.qml"),
                             [services](const QVariantMap&) { return new SigninState(services); });
    navigator.registerScreen(
        screen::Signup, QUrl("qrc:/tovren/qml/Signup.qml"), [services](const QVariantMap& args) {
            return new SignupState(services, args.value(screenarg::CountryCode).toString());
        });
    navigator.registerScreen(
        screen::ForgotPassword, QUrl("qrc:/tovren/qml/ForgotPassword.qml"),
        [services](const QVariantMap&) { return new ForgotPasswordState(services); });
}

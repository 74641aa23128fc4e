#include "account/account_screens.h"

#include <QQmlEngine>
#include <QUrl>

#include "account/forgot_password_state.h"
#include "account/signin_state.h"
#include "account/signup_state.h"
#include "components/country/country_registration.h"
#include "connection/connection_services.h"
#include "shell/ui/navigator.h"

void registerAccountScreens(const ConnectionServices& services) {
    registerCountryPickerTypes();
    qmlRegisterUncreatableType<SigninState>("Tovren", 1, 0, "SigninState", "made by the navigator");
    qmlRegisterUncreatableType<SignupState>("Tovren", 1, 0, "SignupState", "made by the navigator");
    qmlRegisterUncreatableType<ForgotPasswordState>("Tovren", 1, 0, "ForgotPasswordState",
                                                    "made by the navigator");
    services.navigator.registerScreen("Signin", QUrl("qrc:/tovren/qml/Signin.qml"),
                                      [services] { return new SigninState(services); });
    services.navigator.registerScreen("Signup", QUrl("qrc:/tovren/qml/Signup.qml"),
                                      [services] { return new SignupState(services); });
    services.navigator.registerScreen("ForgotPassword", QUrl("qrc:/tovren/qml/ForgotPassword.qml"),
                                      [services] { return new ForgotPasswordState(services); });
}

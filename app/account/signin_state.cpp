/*
 * Checks the two fields, posts them to the service and carries an accepted answer through to the
 * home screen. signIn validates and starts signinButton, which stores the token, refreshes the
 * document through uPDATE and then replaces all screens. A failure on the way shows a message and
 * leaves the user on this screen. After each wait the coroutine checks that the state still
 * exists.
 */
#include "account/signin_state.h"

#include <QPointer>

#include "account/account_flow.h"
#include "account/account_input.h"
#include "shell/config_document.h"
#include "shell/fire_and_forget.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"

SigninState::SigninState(ConnectionServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {}

QString SigninState::allowUserName(const QString& text) {
    return accountinput::allowUserName(text);
}

void SigninState::setUserName(const QString& text) {
    // Filtered here as well as in the view, and compared after filtering, so input that differs
    // only by dropped characters emits nothing.
    const QString kept = accountinput::allowUserName(text);
    if (kept == m_userName)
        return;
    m_userName = kept;
    emit formChanged();
}

void SigninState::setPassword(const QString& text) {
    if (text == m_password)
        return;
    m_password = text;
    emit formChanged();
}

void SigninState::togglePassword() {
    m_passwordShown = !m_passwordShown;
    emit formChanged();
}

void SigninState::signIn() {
    // Both checks run before the decision, so two bad fields show their messages together.
    m_userNameError = accountinput::signinUserNameError(m_userName);
    m_passwordError = accountinput::signinPasswordError(m_password);
    emit errorsChanged();
    if (m_userNameError.isEmpty() && m_passwordError.isEmpty())
        fireAndForget(signinButton(), "sign-in");
}

void SigninState::forgotPassword() {
    m_services.navigator.openOnTop(screen::ForgotPassword);
}

void SigninState::signupButton() {
    std::string code;
    if (const auto doc = configdoc::read(m_services.store))
        code = configdoc::text(configdoc::section(*doc, "MAIN_CONFIG"), "COUNTRY_CODE");
    // Covers a missing document as well as a missing or empty country code.
    if (code.empty())
        code = "US";
    m_services.navigator.openOnTop(screen::Signup,
                                   {{screenarg::CountryCode, QString::fromStdString(code)}});
}

void SigninState::willPop() {
    m_services.navigator.openOnTop(screen::SelectLogin);
}

QCoro::Task<void> SigninState::signinButton() {
    QPointer<SigninState> self(this);
    // A copy, so the services can be used after a wait without going through this object.
    const AppServices services = m_services;
    BusyScope busy(services.busy);
    const QString mainError = services.localization.translate(QStringLiteral("MainError"));

    std::vector<std::pair<std::string, std::string>> form{{"username", m_userName.toStdString()},
                                                          {"password", m_password.toStdString()}};
    AccountAnswer answer =
        co_await postAccountForm(services.service, "api/signin", std::move(form), true);
    if (!self)
        co_return;
    // Failed shows the general error text, while Refused below shows the message that came with
    // the answer.
    if (answer.kind == AccountAnswer::Kind::Failed) {
        busy.release();
        showAccountMessage(services, mainError);
        co_return;
    }
    if (answer.kind == AccountAnswer::Kind::Refused) {
        busy.release();
        showAccountMessage(services, answer.message);
        co_return;
    }
    if (!services.store.setProtected(pref::kToken, answer.token)) {
        // A token that cannot be kept would leave the user signed out behind a signed-in screen.
        busy.release();
        showAccountMessage(services, mainError);
        co_return;
    }
    // The token must be stored by now, as the refresh fetches the document with it.
    const bool fetched = co_await uPDATE();
    if (!self)
        co_return;
    busy.release();
    if (fetched) {
        services.navigator.replaceAll(screen::Home);
        co_return;
    }
    // Sign-in counts only with a fetched document, so the token stored above is taken back;
    // otherwise it would remain while the user is still on the sign-in screen.
    services.store.remove(pref::kToken);
    showAccountMessage(services, mainError);
}

// Gets a guarded pointer to this object, since the screen can close between tries.
QCoro::Task<bool> SigninState::uPDATE() {
    // The count is shared by every sign-in of the process and never reset.
    return refreshWithRetries(m_services, QPointer<QObject>(this),
                              m_services.counters.signinRefreshRetries);
}

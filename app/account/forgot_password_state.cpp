/*
 * Drives the password recovery form from typed text to result card. The button validates the field
 * first and starts the request only when no error key comes back. The request coroutine shows the
 * service's message, or a general error when there was no usable answer, and on success moves on
 * to the sign-in screen.
 */
#include "account/forgot_password_state.h"

#include <QPointer>

#include "account/account_flow.h"
#include "account/account_input.h"
#include "shell/fire_and_forget.h"
#include "shell/localization_service.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"

ForgotPasswordState::ForgotPasswordState(AppServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {}

// The equality test keeps a write of the same text from emitting another change signal.
void ForgotPasswordState::setRecovery(const QString& text) {
    if (text == m_recovery)
        return;
    m_recovery = text;
    emit formChanged();
}

void ForgotPasswordState::sendPassword() {
    m_recoveryError = accountinput::recoveryError(m_recovery);
    emit errorsChanged();
    if (m_recoveryError.isEmpty())
        fireAndForget(forgotPasswordButton(), "password recovery");
}

void ForgotPasswordState::signIn() {
    m_services.navigator.openOnTop(screen::Signin);
}

void ForgotPasswordState::willPop() {
    m_services.navigator.openOnTop(screen::SelectLogin);
}

// Does not validate; sendPassword() does that before starting it. The services are copied because
// the members must not be touched after the wait until `self` is known to be alive.
QCoro::Task<void> ForgotPasswordState::forgotPasswordButton() {
    QPointer<ForgotPasswordState> self(this);
    const AppServices services = m_services;
    BusyScope busy(services.busy);
    QString message = services.localization.translate(QStringLiteral("MainError"));

    std::vector<std::pair<std::string, std::string>> form{{"email", m_recovery.toStdString()}};
    AccountAnswer answer =
        co_await postAccountForm(services.service, "api/forgotpassword", std::move(form), false);
    // When the screen has gone, the answer is dropped: no card is shown and nothing is opened.
    if (!self)
        co_return;
    busy.release();
    if (answer.kind != AccountAnswer::Kind::Failed)
        message = answer.message;
    if (answer.kind == AccountAnswer::Kind::Accepted) {
        setRecovery(QString());
        services.navigator.openOnTop(screen::Signin);
    }
    // After a success the card shows over the sign-in screen just opened.
    showAccountMessage(services, message);
}

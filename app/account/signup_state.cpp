/*
 * Collects the sign-up form, validates it and creates the account, then leads to the home screen.
 * The country comes from a picker whose starting entry depends on the clock's offset or the
 * caller's code. signUp starts signupButton only when all four checked fields pass; that coroutine
 * posts the form, stores the token and refreshes the document. Unlike sign-in, a failed refresh
 * does not undo the sign-up.
 */
#include "account/signup_state.h"

#include <QDateTime>
#include <QPointer>

#include "account/account_flow.h"
#include "account/account_input.h"
#include "components/country/country_picker.h"
#include "shell/config_document.h"
#include "shell/fire_and_forget.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"
#include "shell/ui/ui_platform.h"

SignupState::SignupState(ConnectionServices services, QString countryCode, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_cOUNTRYCODE(std::move(countryCode)) {
    // The callback carries the picker's choice into m_country, the value the form sends. The
    // starting code is worked out from m_services and m_cOUNTRYCODE, which are already initialised
    // here.
    m_countryField = new IntlCountryFieldState(
        pickerInitialCode(utcOffsetSeconds(), m_cOUNTRYCODE),
        [this](const Country& chosen) {
            m_country = chosen.qCode();
            emit countryChanged();
        },
        this);
    getConfigs();
}

// The offset wins over the caller's code. 12600 seconds is 3 h 30 min and 16200 is 4 h 30 min, and
// both give "IR"; with 3600 a caller's "DE" stays "DE". Static and free of the clock, so it can be
// tried with plain values.
QString SignupState::pickerInitialCode(int utcOffsetSeconds, const QString& callerCode) {
    if (utcOffsetSeconds == 12600 || utcOffsetSeconds == 16200)
        return QStringLiteral("IR");
    return callerCode;
}

int SignupState::utcOffsetSeconds() const {
    // Takes the local zone's offset at the service clock's present moment, so daylight saving time
    // is included.
    return QDateTime::fromMSecsSinceEpoch(m_services.nowMs()).offsetFromUtc();
}

// Without a document or a URL the address becomes empty, and openPage then does nothing.
void SignupState::getConfigs() {
    std::string web;
    if (const auto doc = configdoc::read(m_services.store))
        web = configdoc::text(configdoc::section(*doc, "MAIN_CONFIG"), "URL");
    m_webAddress = QString::fromStdString(web);
    emit webAddressChanged();
}

QString SignupState::allowUserName(const QString& text) {
    return accountinput::allowUserName(text);
}

QString SignupState::allowFullName(const QString& text) {
    return accountinput::allowFullName(text);
}

// The filtered text is what is kept and later sent, so a pasted name loses the characters the
// filter drops.
void SignupState::setFullName(const QString& text) {
    const QString kept = accountinput::allowFullName(text);
    if (kept == m_fullName)
        return;
    m_fullName = kept;
    emit formChanged();
}

void SignupState::setUserName(const QString& text) {
    const QString kept = accountinput::allowUserName(text);
    if (kept == m_userName)
        return;
    m_userName = kept;
    emit formChanged();
}

void SignupState::setPassword(const QString& text) {
    if (text == m_password)
        return;
    m_password = text;
    emit formChanged();
}

// Kept as typed, without a filter; emailError judges it when the form is submitted.
void SignupState::setEmail(const QString& text) {
    if (text == m_email)
        return;
    m_email = text;
    emit formChanged();
}

void SignupState::togglePassword() {
    m_passwordShown = !m_passwordShown;
    emit formChanged();
}

void SignupState::signUp() {
    // All four messages are worked out before the test below, so the user sees every problem at
    // once. A field that now passes gets its old message cleared.
    m_fullNameError = accountinput::fullNameError(m_fullName);
    m_userNameError = accountinput::signupUserNameError(m_userName);
    m_passwordError = accountinput::signupPasswordError(m_password);
    m_emailError = accountinput::emailError(m_email);
    emit errorsChanged();
    if (m_fullNameError.isEmpty() && m_userNameError.isEmpty() && m_passwordError.isEmpty() &&
        m_emailError.isEmpty())
        fireAndForget(signupButton(), "sign-up");
}

// The agreement pages open inside the window, where the web page screen gives them the account
// cookies and keeps them on the service's web origin.
void SignupState::openPage(const char* page, const char* titleKey) {
    if (m_webAddress.isEmpty())
        return;
    // The address and the page are joined with nothing between them, so the stored address has to
    // end in a slash. FromPage and HoldsBusy are not passed: the web page then closes with a plain
    // pop and leaves the busy overlay alone.
    m_services.navigator.openOnTop(
        screen::WebView,
        {{screenarg::PageName, m_services.localization.translate(QString::fromLatin1(titleKey))},
         {screenarg::Address, m_webAddress + QLatin1String(page)}});
}

void SignupState::openTerms() {
    openPage("index/terms", "Terms");
}

void SignupState::openPrivacy() {
    openPage("index/privacy", "PrivacyPolicy");
}

void SignupState::signIn() {
    m_services.navigator.openOnTop(screen::Signin);
}

void SignupState::willPop() {
    // An open country picker takes the back request first.
    if (m_countryField->dialog()) {
        m_countryField->pickerClosed();
        return;
    }
    m_services.navigator.openOnTop(screen::SelectLogin);
}

QCoro::Task<void> SignupState::signupButton() {
    QPointer<SignupState> self(this);
    // Copied before the first wait, so messages and navigation do not depend on this object's
    // members.
    const AppServices services = m_services;
    BusyScope busy(services.busy);
    const QString mainError = services.localization.translate(QStringLiteral("MainError"));

    std::vector<std::pair<std::string, std::string>> form{
        {"name", m_fullName.toStdString()},     {"username", m_userName.toStdString()},
        {"password", m_password.toStdString()}, {"email", m_email.toStdString()},
        {"country", m_country.toStdString()},
    };
    AccountAnswer answer =
        co_await postAccountForm(services.service, "api/signup", std::move(form), true);
    if (!self)
        co_return;
    // Takes in refusal and failure alike: a refusal shows the service's own message, anything else
    // the general one.
    if (answer.kind != AccountAnswer::Kind::Accepted) {
        busy.release();
        showAccountMessage(
            services, answer.kind == AccountAnswer::Kind::Refused ? answer.message : mainError);
        co_return;
    }
    if (!services.store.setProtected(pref::kToken, answer.token)) {
        // The account exists, but this client cannot keep its token: the user signs in later.
        busy.release();
        showAccountMessage(services, mainError);
        co_return;
    }
    // Needs the token stored just above. The result only chooses the argument for the home screen;
    // the token stays even when the refresh fails.
    const bool fetched = co_await uPDATE();
    // If the user has left this screen during the refresh, no navigation happens, so the screen
    // they went to is not replaced.
    if (!self)
        co_return;
    busy.release();
    // An accepted sign-up never stays here: without a fresh document the home screen is told to
    // fetch one itself.
    services.navigator.replaceAll(screen::Home,
                                  {{screenarg::Reason, fetched ? QString() : screen::Signup}});
}

// Uses a counter separate from the sign-in one, so retries spent there do not reduce those left
// here.
QCoro::Task<bool> SignupState::uPDATE() {
    // The count is shared by every sign-up of the process and never reset.
    return refreshWithRetries(m_services, QPointer<QObject>(this),
                              m_services.counters.signupRefreshRetries);
}

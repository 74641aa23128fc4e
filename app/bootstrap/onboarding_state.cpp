/*
 * Runs the onboarding slides and the sign-in choice that can follow them. The slides load their
 * texts from the stored configuration document when they are built, and leave either when the last
 * slide settles or when the user presses done. Both exits wait for an answer about the VPN
 * permission and replace the screens only if it is positive. The sign-in choice opens its screens
 * on top of itself, so it stays underneath.
 */
#include "bootstrap/onboarding_state.h"

#include <QPointer>
#include <QVariant>

#include "connection/vpn_manager.h"
#include "shell/config_document.h"
#include "shell/fire_and_forget.h"
#include "shell/preference_store.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"

MSliderState::MSliderState(ConnectionServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    setSliderTexts();
}

void MSliderState::setSliderTexts() {
    const configdoc::Json doc =
        configdoc::read(m_services.store).value_or(configdoc::Json::object());
    const configdoc::Json& mainConfig = configdoc::section(doc, "MAIN_CONFIG");
    // Only Persian runs right to left here; Arabic slides keep left to right.
    m_direction =
        m_services.identity.languageCode() == "fa" ? QStringLiteral("rtl") : QStringLiteral("ltr");
    // Emptying the lists first keeps them at three entries each when this is called again.
    m_titles.clear();
    m_texts.clear();
    for (const char* key : {"SLIDE1_TITLE", "SLIDE2_TITLE", "SLIDE3_TITLE"})
        m_titles.append(QString::fromStdString(configdoc::text(mainConfig, key)));
    for (const char* key : {"SLIDE1_TEXT", "SLIDE2_TEXT", "SLIDE3_TEXT"})
        m_texts.append(QString::fromStdString(configdoc::text(mainConfig, key)));
    emit textsChanged();
}

void MSliderState::onTabChangeCompleted(int index) {
    // Indexes start at zero, so 2 is the third slide.
    if (index == 2)
        fireAndForget(leaveFromLastSlide(), "leaving the slides");
}

void MSliderState::onDonePress() {
    fireAndForget(leaveFromDone(), "finishing the slides");
}

QCoro::Task<void> MSliderState::leaveFromLastSlide() {
    QPointer<MSliderState> self(this);
    const std::string token = m_services.store.getProtected(pref::kToken).value_or("");
    // The slides are marked as seen before the permission is known, so a negative answer keeps the
    // user here now but does not bring the slides back at the next start.
    m_services.store.setString(pref::kSliderShowedAgo, "YES");
    const bool allowed = co_await m_services.vpn.checkPermission();
    // The screen may have been destroyed during the wait, so self is tested before any member is
    // used.
    if (!self || !allowed)
        co_return;
    m_services.navigator.replaceAll(token.empty() ? screen::SelectLogin : screen::Home);
}

QCoro::Task<void> MSliderState::leaveFromDone() {
    QPointer<MSliderState> self(this);
    const bool allowed = co_await m_services.vpn.addPermission();
    if (!self || !allowed)
        co_return;
    m_services.store.setString(pref::kSliderShowedAgo, "YES");
    m_services.navigator.replaceAll(screen::SelectLogin);
}

void MSliderState::willPop() {
    // The window belongs to this object, so a back press made on another screen does not count
    // towards it.
    if (m_back.press(m_services.nowMs()))
        m_services.exitProcess(0);
}

SelectLoginState::SelectLoginState(AppServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {}

void SelectLoginState::signinButton() {
    m_services.navigator.openOnTop(screen::Signin);
}

void SelectLoginState::signupButton() {
    const configdoc::Json doc =
        configdoc::read(m_services.store).value_or(configdoc::Json::object());
    // The document is read at each press, so a refreshed country code takes effect without
    // rebuilding this screen.
    const QString country = bootstrap::signupCountry(
        configdoc::text(configdoc::section(doc, "MAIN_CONFIG"), "COUNTRY_CODE"));
    m_services.navigator.openOnTop(screen::Signup, {{screenarg::CountryCode, country}});
}

void SelectLoginState::willPop() {
    if (m_back.press(m_services.nowMs()))
        m_services.exitProcess(0);
}

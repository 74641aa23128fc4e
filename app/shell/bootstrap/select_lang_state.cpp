/*
 * Backs the language screen, from the choice to the screen that follows. A pick is only
 * remembered; langCheck refuses to go on without one, and setLang then applies and stores it and
 * chooses the next screen from the configuration document and the saved token. The back request is
 * handled separately with a short time window.
 */
#include "select_lang_state.h"

#include <QVariantMap>

#include "app_language.h"
#include "config_document.h"
#include "dialog_service.h"
#include "localization_service.h"
#include "navigator.h"
#include "preference_store.h"

namespace {

struct LanguageEntry {
    const char* code;
    const char* name;
    const char* font;
};

const LanguageEntry kLanguages[] = {
    {"en", "English", ""},          {"fa", "\u0641\u0627\u0631\u0633\u06cc", "yekanbakh"},
    {"tr", "T\u00fcrk\u00e7e", ""}, {"ar", "\u0639\u0631\u0628\u064a\u0629", "yekanbakh"},
    {"zh", "\u4e2d\u6587", ""},
};

}  // namespace

SelectLangState::SelectLangState(AppServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {}

QVariantList SelectLangState::languages() {
    QVariantList list;
    for (const LanguageEntry& entry : kLanguages)
        list.append(QVariantMap{{QStringLiteral("code"), QString::fromUtf8(entry.code)},
                                {QStringLiteral("name"), QString::fromUtf8(entry.name)},
                                {QStringLiteral("font"), QString::fromUtf8(entry.font)}});
    return list;
}

void SelectLangState::pick(const QString& code) {
    for (const LanguageEntry& entry : kLanguages) {
        if (code == QLatin1String(entry.code)) {
            m_lang = code;
            m_pickedName = QString::fromUtf8(entry.name);
            emit pickChanged();
            // A code outside the table changes nothing and sends no signal, so the earlier pick
            // stays.
            return;
        }
    }
}

void SelectLangState::langCheck() {
    // Empty until a pick succeeds; every code in the table has two letters.
    if (m_lang.size() != 2) {
        const LocalizationService& loc = m_services.localization;
        m_services.dialogs.showMessage(loc.translate(QStringLiteral("SelectLangErr")),
                                       loc.translate(QStringLiteral("Confirm")),
                                       QStringLiteral("error_outline"));
        return;
    }
    // The configuration document is not fetched again in the new language yet; until that
    // request exists its texts follow at the next configuration refresh.
    setLang();
}

void SelectLangState::setLang() {
    const QString code = m_lang.toLower();
    // Switching the language does not save it, so the choice is also written to the store for the
    // next start.
    m_services.language.setLocale(code);
    m_services.store.setString(pref::kSelectedLang, code.toStdString());

    std::string sliderStatus;
    // Without a readable document the status stays empty and the slider is passed over.
    if (const auto doc = configdoc::read(m_services.store))
        sliderStatus = configdoc::text(configdoc::section(*doc, "MAIN_CONFIG"), "SLIDER_STATUS");
    const std::string sliderShown = m_services.store.getString(pref::kSliderShowedAgo).value_or("");
    const std::string token = m_services.store.getProtected(pref::kToken).value_or("");

    // The slider comes before the token: "ACTIVE" and not yet shown gives MSlider even for a user
    // with a token. Once shown is "YES", a token leads to Home and no token to SelectLogin.
    QString next = QStringLiteral("SelectLogin");
    if (sliderStatus == "ACTIVE" && sliderShown != "YES")
        next = QStringLiteral("MSlider");
    else if (!token.empty())
        next = QStringLiteral("Home");
    m_services.navigator.replaceAll(next);
}

void SelectLangState::willPop() {
    const qint64 now = m_services.nowMs();
    // A first press at 5000 ms sets the deadline to 6000. A second at 6000 still exits; one at
    // 6001 counts as a first press again, with a deadline of 7001.
    if (m_backPressedOnce && now <= m_backDeadline) {
        m_services.exitProcess(0);
        return;
    }
    m_backPressedOnce = true;
    m_backDeadline = now + 1000;
}

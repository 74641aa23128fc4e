/*
 * Lets the user choose an interface language and carries that choice into the stored settings and
 * the next screen. The chooser hands a code to pick, and langCheck then either applies it directly
 * or first fetches the configuration document in that language. Both ways end in setLang, which
 * reads the stored document to decide where to go, so a fetched document has to be written before
 * it runs.
 */
#include "bootstrap/select_lang_state.h"

#include <QPointer>
#include <QVariantMap>

#include "shell/app_language.h"
#include "shell/client_identity.h"
#include "shell/config_document.h"
#include "shell/fire_and_forget.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/service_client.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"

namespace {

// Holds pointers to string literals, so entries can be used at any time without owning memory.
struct LanguageEntry {
    const char* code;
    const char* name;
    const char* font;
};

// Order here is the order in the chooser. Codes must keep two letters, because langCheck takes any
// other length as nothing picked.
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
        list.append(QVariantMap{{QStringLiteral("value"), QString::fromUtf8(entry.code)},
                                {QStringLiteral("code"), QString::fromUtf8(entry.code)},
                                {QStringLiteral("name"), QString::fromUtf8(entry.name)},
                                {QStringLiteral("font"), QString::fromUtf8(entry.font)}});
    return list;
}

void SelectLangState::openChooser() {
    QPointer<SelectLangState> self(this);
    DialogService& dialogs = m_services.dialogs;
    // The dialog service is captured on its own because the callback may run after this screen is
    // gone; the dialog then still closes, while the pick is dropped.
    dialogs.showChooser(m_services.localization.translate(QStringLiteral("SelectLanguage")),
                        languages(), [self, &dialogs](const QString& value, const QString&) {
                            if (self)
                                self->pick(value);
                            dialogs.close();
                        });
}

void SelectLangState::pick(const QString& code) {
    // A code outside the table changes nothing and emits no signal, so m_lang is either empty or
    // one of the listed codes.
    for (const LanguageEntry& entry : kLanguages) {
        if (code == QLatin1String(entry.code)) {
            m_lang = code;
            m_pickedName = QString::fromUtf8(entry.name);
            emit pickChanged();
            return;
        }
    }
}

void SelectLangState::langCheck() {
    if (m_lang.size() != 2) {
        const LocalizationService& loc = m_services.localization;
        m_services.dialogs.showMessage(loc.translate(QStringLiteral("SelectLangErr")),
                                       loc.translate(QStringLiteral("Confirm")),
                                       QStringLiteral("error_outline"));
        return;
    }
    // The interface already uses this language, so the network request is skipped.
    if (QString::fromStdString(m_services.identity.languageCode()).toLower() == m_lang.toLower()) {
        setLang();
        return;
    }
    fireAndForget(fetchInLanguage(m_lang), "fetching the document in the new language");
}

QCoro::Task<void> SelectLangState::fetchInLanguage(QString code) {
    QPointer<SelectLangState> self(this);
    BusyScope busy(m_services.busy);
    ServiceRequest request;
    request.path = "api";
    request.language = code.toStdString();
    ServiceReply reply;
    try {
        reply = co_await m_services.service.send(std::move(request));
    } catch (...) {
        reply = ServiceReply{};  // the user goes on with the stored document
    }
    // Everything below uses members, so a screen destroyed during the request ends here and its
    // reply is not stored.
    if (!self)
        co_return;
    if (reply.ok())
        configdoc::write(m_services.store, reply.text);
    // The busy state ends before setLang replaces the screens, not when the coroutine finishes.
    busy.release();
    setLang();
}

void SelectLangState::setLang() {
    const QString code = m_lang.toLower();
    m_services.language.setLocale(code);
    // Storing the code is what lets the next start pass the language screen, since
    // screenAfterStart returns there while it is empty.
    m_services.store.setString(pref::kSelectedLang, code.toStdString());

    // Without a readable document the status stays empty, which is not "ACTIVE", so the slides are
    // skipped: with no token either, the user lands on the sign-in choice.
    std::string sliderStatus;
    if (const auto doc = configdoc::read(m_services.store))
        sliderStatus = configdoc::text(configdoc::section(*doc, "MAIN_CONFIG"), "SLIDER_STATUS");
    const std::string sliderShown = m_services.store.getString(pref::kSliderShowedAgo).value_or("");
    const std::string token = m_services.store.getProtected(pref::kToken).value_or("");

    m_services.navigator.replaceAll(
        bootstrap::screenAfterLanguage(sliderStatus, sliderShown, token));
}

void SelectLangState::willPop() {
    if (m_back.press(m_services.nowMs()))
        m_services.exitProcess(0);
}

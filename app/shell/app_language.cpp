/*
 * Holds the current interface language. It starts from the platform's language, may be replaced by
 * the stored choice, and later changes through setLocale.
 */
#include "shell/app_language.h"

#include <QLocale>

#include "shell/config_document.h"
#include "shell/preference_store.h"

// The platform name must be initialised before the locale, which is derived from it: "fa_IR" gives
// "fa".
AppLanguage::AppLanguage(QString platformLocaleName, QObject* parent)
    : QObject(parent),
      m_platformName(platformLocaleName.isEmpty() ? QLocale::system().name()
                                                  : std::move(platformLocaleName)),
      m_locale(platformLanguage()) {}

QString AppLanguage::platformLanguage() const {
    return m_platformName.left(2);
}

void AppLanguage::fetchLocale(const PreferenceStore& store) {
    const std::string stored = store.getString(pref::kSelectedLang).value_or("");
    m_locale = stored.empty() ? platformLanguage() : QString::fromStdString(stored);
}

void AppLanguage::setLocale(const QString& code) {
    const QString next = code.isEmpty() ? platformLanguage() : code;
    // Set before the signal, because listeners read the locale back.
    m_locale = next;
    emit localeChanged();
}

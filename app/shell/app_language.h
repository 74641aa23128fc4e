#pragma once

#include <QObject>
#include <QString>

class PreferenceStore;

// The language the interface shows: a bare language code. Listeners (the localization service,
// the root view) follow `localeChanged`.
class AppLanguage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)

public:
    // `platformLocaleName` as QLocale::name() gives it ("fa_IR"); the system's when empty.
    explicit AppLanguage(QString platformLocaleName = QString(), QObject* parent = nullptr);

    QString locale() const { return m_locale; }
    QString platformLanguage() const;

    // Applies the stored choice (SELECTEDLANG) before the interface exists, so it does not notify.
    void fetchLocale(const PreferenceStore& store);
    // Switches the language at once; an empty code means the platform's. Stores nothing.
    Q_INVOKABLE void setLocale(const QString& code);

signals:
    void localeChanged();

private:
    QString m_platformName;
    QString m_locale;
};

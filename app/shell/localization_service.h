#pragma once

#include <QObject>
#include <QQmlPropertyMap>
#include <QString>
#include <QStringList>
#include <optional>

// The translation texts of the active language. QML binds to `texts` (one property per key), which
// is refilled in place on a language change, so every open screen switches at once. A key that the
// active file lacks shows the key itself.
class LocalizationService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY languageChanged)
    Q_PROPERTY(QQmlPropertyMap* texts READ texts CONSTANT)

public:
    // `langDir` holds <code>.json for every supported language.
    explicit LocalizationService(QString langDir, QObject* parent = nullptr);

    // The five interface languages, in the order the language chooser lists them.
    static const QStringList& supportedLanguages();
    // The supported language for a requested code (any case, a country part is ignored); English
    // when nothing matches or nothing was requested.
    static QString resolveLanguage(const QString& requested);
    // "yekanbakh" for the right-to-left languages, empty (the platform default) otherwise.
    static QString fontFamilyFor(const QString& language);

    // Loads the file of the resolved language and refills `texts`. False when the file is missing
    // or not a JSON object; the previous texts then stay.
    bool load(const QString& language);

    QString language() const { return m_language; }
    QString fontFamily() const { return fontFamilyFor(m_language); }
    QQmlPropertyMap* texts() { return &m_texts; }

    std::optional<QString> lookup(const QString& key) const;
    Q_INVOKABLE QString translate(const QString& key) const;

signals:
    void languageChanged();

private:
    static std::optional<QVariantMap> readFile(const QString& path);

    QString m_dir;
    QString m_language;
    QVariantMap m_current;
    QStringList m_knownKeys;  // union over all files, so a key missing in one still shows
    QQmlPropertyMap m_texts;
};

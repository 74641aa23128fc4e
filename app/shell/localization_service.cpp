/*
 * Loads interface texts from one JSON file per language and answers lookups by key. The
 * constructor gathers the keys of all supported languages first, so that load can give every known
 * key a text, even one the chosen language lacks. load replaces the current map, refreshes m_texts
 * and then announces a change of language; lookup and translate read only the current map.
 */
#include "shell/localization_service.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "shell/languages.h"

LocalizationService::LocalizationService(QString langDir, QObject* parent)
    : QObject(parent), m_dir(std::move(langDir)) {
    QSet<QString> keys;
    for (const QString& code : supportedLanguages()) {
        // A language file that is absent or unreadable adds no keys and does not stop the
        // construction.
        if (const auto map = readFile(QDir(m_dir).filePath(code + QStringLiteral(".json"))))
            for (auto it = map->cbegin(); it != map->cend(); ++it)
                keys.insert(it.key());
    }
    m_knownKeys = keys.values();
    m_knownKeys.sort();
}

const QStringList& LocalizationService::supportedLanguages() {
    return languages::supported();
}

QString LocalizationService::resolveLanguage(const QString& requested) {
    return languages::resolve(requested);
}

QString LocalizationService::fontFamilyFor(const QString& language) {
    return language == QLatin1String("fa") || language == QLatin1String("ar")
               ? QStringLiteral("yekanbakh")
               : QString();
}

std::optional<QVariantMap> LocalizationService::readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    // Malformed JSON yields a null document, so this check covers parse errors as well as arrays.
    if (!doc.isObject())
        return std::nullopt;
    QVariantMap map;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A value that is not text is shown through its text form.
        const QJsonValue v = it.value();
        QString text;
        if (v.isString())
            text = v.toString();
        else if (v.isDouble())
            text = QString::number(v.toDouble());
        else if (v.isBool())
            text = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (v.isNull())
            text = QStringLiteral("null");
        else
            text = QString::fromUtf8(
                (v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject()))
                    .toJson(QJsonDocument::Compact));
        map.insert(it.key(), text);
    }
    return map;
}

bool LocalizationService::load(const QString& language) {
    const QString code = resolveLanguage(language);
    const auto map = readFile(QDir(m_dir).filePath(code + QStringLiteral(".json")));
    // Returns before any member is touched, so after a failed load the previous language stays
    // fully in use.
    if (!map)
        return false;
    m_current = *map;
    for (auto it = m_current.cbegin(); it != m_current.cend(); ++it)
        if (!m_knownKeys.contains(it.key()))
            m_knownKeys.append(it.key());
    // Writing every known key keeps texts of the previous language from lingering; a key without a
    // translation shows itself.
    for (const QString& key : std::as_const(m_knownKeys))
        m_texts.insert(key, m_current.value(key, key));
    // The language is stored before the signal, so listeners see the new one. Loading the same
    // language again refreshes the texts without a signal.
    const bool changed = code != m_language;
    m_language = code;
    if (changed)
        emit languageChanged();
    return true;
}

// Keeps a missing key apart from one whose text is empty; translate replaces only the missing one
// with the key.
std::optional<QString> LocalizationService::lookup(const QString& key) const {
    const auto it = m_current.constFind(key);
    if (it == m_current.cend())
        return std::nullopt;
    return it->toString();
}

QString LocalizationService::translate(const QString& key) const {
    return lookup(key).value_or(key);
}

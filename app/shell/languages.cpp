/*
 * Reduces a requested language or locale name to its bare code and matches it against a fixed
 * list.
 */
#include "shell/languages.h"

namespace languages {

const QStringList& supported() {
    static const QStringList codes{QStringLiteral("en"), QStringLiteral("fa"), QStringLiteral("tr"),
                                   QStringLiteral("ar"), QStringLiteral("zh")};
    return codes;
}

QString resolve(const QString& requested) {
    // Cuts at either separator: "FA-ir" becomes "FA", then "fa"; an empty request matches nothing.
    QString code = requested.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
    code = code.trimmed().toLower();
    return supported().contains(code) ? code : supported().first();
}

}  // namespace languages

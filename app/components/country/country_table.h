#pragma once

#include <QString>
#include <span>
#include <vector>

// One row of the country picker's table.
struct Country {
    const char* name;      // English name, shown and searched
    const char* code;      // ISO 3166-1 alpha-2, in capitals; names the flag picture
    const char* dialCode;  // international calling code, digits only

    QString qName() const { return QString::fromLatin1(name); }
    QString qCode() const { return QString::fromLatin1(code); }
    QString qDialCode() const { return QString::fromLatin1(dialCode); }
    // The flag's file name under assets/flags: the code in lower case.
    QString flagFile() const { return qCode().toLower() + QStringLiteral(".png"); }
};

namespace countries {

// Every country and territory the picker offers, sorted by English name.
std::span<const Country> table();

// The row with exactly this code (capitals), else the first row.
const Country& byCodeOrFirst(const QString& code);

// True when the text is not empty and reads as a decimal number: an optional sign, digits with
// an optional fraction (or a fraction alone), and an optional exponent. No blanks.
bool isNumeric(const QString& text);

// The rows matching a search text, always taken from the full table: numeric texts match the
// dialling code anywhere in it, other texts the name in lower case. An empty text keeps all rows.
std::vector<const Country*> search(const QString& text);

}  // namespace countries

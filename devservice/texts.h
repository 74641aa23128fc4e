#pragma once

#include <QByteArray>
#include <QString>
#include <string>

// The service's texts in the client's five languages: reply messages, slides, notice, footer
// and package names.
namespace texts {

// "en", "fa", "tr", "ar" or "zh"; anything else reads as "en".
QString language(const QByteArray& langHeader);

// The text of a key in a language; the English text when the key has no such translation, and
// the key itself when it is unknown.
std::string get(const char* key, const QString& lang);

}  // namespace texts

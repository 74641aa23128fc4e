#pragma once

#include <QString>
#include <QStringList>

// The interface languages and how any requested language maps onto them.
namespace languages {

// The five interface languages, in the order the language chooser lists them.
const QStringList& supported();
// The supported language for a requested code or locale name (any case, a country part is
// ignored); English when nothing matches or nothing was requested.
QString resolve(const QString& requested);

}  // namespace languages

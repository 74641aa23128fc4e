#pragma once

#include <QByteArray>
#include <QStringList>
#include <optional>

// The tail of the core's log as the log viewer shows it.
namespace logtail {

inline constexpr int kMaxLines = 100;

struct Tail {
    QStringList lines;  // at most kMaxLines, oldest first
    int nextSkip = 0;   // leading lines to pass over at the next read
};

// Splits at "\r\n", "\n" or "\r" (a final line end makes no empty line).
QStringList splitLines(const QString& text);

// Reads `content` as UTF-8, passes over its first `skip` lines and keeps the last kMaxLines of
// the rest; the next skip is how many of the lines read did not fit. nullopt when the content is
// not valid UTF-8.
std::optional<Tail> read(const QByteArray& content, int skip);

}  // namespace logtail

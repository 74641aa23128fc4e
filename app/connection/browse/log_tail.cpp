/*
 * Decodes a whole log and cuts it to its last lines. No state is kept here: the caller passes the
 * returned skip into the next read.
 */
#include "connection/browse/log_tail.h"

#include <QStringDecoder>

namespace logtail {

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines.append(text.mid(start, i - start));
        // Steps over the second half of "\r\n", which would otherwise add an empty line.
        if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

std::optional<Tail> read(const QByteArray& content, int skip) {
    // Stateless makes a character cut off at the end an error instead of input held for later.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(content);
    if (decoder.hasError())
        return std::nullopt;
    QStringList lines = splitLines(text);
    if (skip > 0)
        lines.remove(0, std::min<qsizetype>(skip, lines.size()));
    const qsizetype n = lines.size();
    Tail tail;
    // 130 lines with a skip of 10 leave 120: the last 100 are kept and the next skip is 20.
    tail.nextSkip = n > kMaxLines ? int(n - kMaxLines) : 0;
    tail.lines = n > kMaxLines ? lines.mid(n - kMaxLines) : lines;
    return tail;
}

}  // namespace logtail

/*
 * Reads multipart form bodies in one forward pass and stops at the first irregularity. boundaryOf
 * takes the boundary from the Content-Type value, then parse walks from delimiter to delimiter,
 * handing each header block to partName and cutting out the value behind it. readParams serves
 * both the Content-Type and the Content-Disposition parameters, so the two follow the same quoting
 * and duplicate rules.
 */
#include "multipart.h"

namespace multipart {
namespace {

// A space is allowed here because it may stand inside a boundary; boundaryOf separately refuses
// one at the end.
bool isBoundaryChar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return QByteArrayView("'()+_,-./:=? ").contains(c);
}

// Starts from a fresh Result, so a failed parse hands back no fields, even when earlier parts were
// read.
Result fail(const char* why) {
    Result r;
    r.error = QString::fromLatin1(why);
    return r;
}

// Reads `; key=value` parameters after the first token of a header value. Values are tokens or
// quoted strings without escapes. Returns false on anything malformed or repeated.
bool readParams(QByteArrayView rest, std::vector<std::pair<QByteArray, QByteArray>>& out) {
    qsizetype i = 0;
    const qsizetype n = rest.size();
    auto skipSpace = [&] {
        while (i < n && (rest[i] == ' ' || rest[i] == '\t'))
            ++i;
    };
    // Each round must begin at a ";" after optional blanks. Text left behind an unquoted value, as
    // in "; a=b c", is therefore refused at the next round.
    while (true) {
        skipSpace();
        if (i == n)
            return true;
        if (rest[i] != ';')
            return false;
        ++i;
        skipSpace();
        const qsizetype keyStart = i;
        // Stopping at a space makes "name =x" fail the check below, since the key must touch its
        // "=".
        while (i < n && rest[i] != '=' && rest[i] != ';' && rest[i] != ' ')
            ++i;
        if (i == keyStart || i == n || rest[i] != '=')
            return false;
        QByteArray key = rest.sliced(keyStart, i - keyStart).toByteArray().toLower();
        ++i;
        QByteArray value;
        if (i < n && rest[i] == '"') {
            ++i;
            const qsizetype valueStart = i;
            while (i < n && rest[i] != '"') {
                // Refusing backslashes means the first closing quote really ends the value, with
                // no escape to interpret.
                if (rest[i] == '\\' || static_cast<unsigned char>(rest[i]) < 0x20)
                    return false;
                ++i;
            }
            if (i == n)
                return false;
            value = rest.sliced(valueStart, i - valueStart).toByteArray();
            ++i;
        } else {
            const qsizetype valueStart = i;
            while (i < n && rest[i] != ';' && rest[i] != ' ' && rest[i] != '\t')
                ++i;
            value = rest.sliced(valueStart, i - valueStart).toByteArray();
            // An unquoted value must not be empty, while a quoted "" passes here and is left for
            // the caller to judge.
            if (value.isEmpty())
                return false;
        }
        // Keys are already lower case, so "Name" and "name" count as a repeat.
        for (const auto& existing : out) {
            if (existing.first == key)
                return false;
        }
        out.emplace_back(std::move(key), std::move(value));
    }
}

// The field name of one part's header block, or an empty array with `error` set.
QByteArray partName(QByteArrayView block, const Limits& limits, const char*& error) {
    bool haveDisposition = false, haveType = false;
    QByteArray name;
    // The block ends with CRLF, so every line has one.
    for (qsizetype i = 0; i < block.size();) {
        // Cannot be -1, because parse includes the final CRLF in the block; the sliced() call
        // depends on that.
        const qsizetype eol = block.indexOf(QByteArrayView("\r\n"), i);
        const QByteArrayView line = block.sliced(i, eol - i);
        i = eol + 2;
        // The line was cut at the first CRLF, so a CR or LF still in it stands alone.
        if (line.contains('\n') || line.contains('\r'))
            return error = "bare line break in part header", QByteArray();
        // A leading blank would mark a folded continuation line, which is not supported. An empty
        // line appears when a part starts without headers.
        if (line.isEmpty() || line[0] == ' ' || line[0] == '\t')
            return error = "malformed part header", QByteArray();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return error = "malformed part header", QByteArray();
        const QByteArray key = line.first(colon).toByteArray().toLower();
        const QByteArrayView value = line.sliced(colon + 1);
        // The type may be given once, but its value is not looked at; the field stays raw bytes.
        if (key == "content-type") {
            if (haveType)
                return error = "repeated Content-Type", QByteArray();
            haveType = true;
            continue;
        }
        if (key != "content-disposition")
            return error = "unexpected part header", QByteArray();
        if (haveDisposition)
            return error = "repeated Content-Disposition", QByteArray();
        haveDisposition = true;
        const QByteArray trimmed = value.toByteArray().trimmed();
        const qsizetype semi = trimmed.indexOf(';');
        if (semi < 0 || trimmed.first(semi).trimmed().toLower() != "form-data")
            return error = "part is not form-data", QByteArray();
        std::vector<std::pair<QByteArray, QByteArray>> params;
        // The slice keeps the ";" itself, as readParams expects to start on one.
        if (!readParams(QByteArrayView(trimmed).sliced(semi), params))
            return error = "malformed Content-Disposition", QByteArray();
        for (const auto& [k, v] : params) {
            if (k == "filename")
                return error = "file parts are not accepted", QByteArray();
            if (k == "name")
                name = v;
        }
    }
    if (!haveDisposition)
        return error = "part without Content-Disposition", QByteArray();
    // Also catches a disposition that has no name parameter, since `name` then stays empty.
    if (name.isEmpty() || name.size() > limits.maxNameBytes)
        return error = "missing or overlong field name", QByteArray();
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return error = "field name outside printable ASCII", QByteArray();
    }
    return name;
}

}  // namespace

std::optional<QByteArray> Result::value(const QByteArray& name) const {
    for (const Field& f : fields) {
        if (f.name == name)
            return f.value;
    }
    return std::nullopt;
}

// The media type is compared without regard to case, but the boundary keeps its case, because
// parse matches it byte for byte.
std::optional<QByteArray> boundaryOf(const QByteArray& contentType) {
    const qsizetype semi = contentType.indexOf(';');
    if (semi < 0 || contentType.first(semi).trimmed().toLower() != "multipart/form-data")
        return std::nullopt;
    std::vector<std::pair<QByteArray, QByteArray>> params;
    if (!readParams(QByteArrayView(contentType).sliced(semi), params))
        return std::nullopt;
    for (const auto& [key, value] : params) {
        if (key != "boundary")
            continue;
        if (value.isEmpty() || value.size() > 70 || value.endsWith(' '))
            return std::nullopt;
        for (char c : value) {
            if (!isBoundaryChar(c))
                return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

// Example with boundary X: for `--X`, CRLF, `Content-Disposition: form-data; name="a"`, a blank
// line, `hi`, CRLF, `--X--`, pos starts at 3 and moves to 5 past the CRLF. The header ends at 45,
// the value spans 49 to 51, and pos becomes 56, where "--" closes the form.
Result parse(const QByteArray& body, const QByteArray& boundary, const Limits& limits) {
    if (boundary.isEmpty())
        return fail("no boundary");
    if (body.size() > limits.maxBodyBytes)
        return fail("body too large");
    const QByteArray delimiter = "--" + boundary;
    // The CRLF before a later delimiter belongs to the delimiter, so it is not part of the value.
    const QByteArray innerDelimiter = "\r\n" + delimiter;
    if (!body.startsWith(delimiter))
        return fail("body does not start with the boundary");

    Result result;
    qsizetype pos = delimiter.size();
    // At the top of each round pos stands just behind a delimiter; only "--" or CRLF may follow. A
    // body that closes at once is a valid form with no fields.
    while (true) {
        if (body.mid(pos, 2) == "--") {
            const QByteArrayView epilogue = QByteArrayView(body).sliced(pos + 2);
            if (!epilogue.isEmpty() && epilogue != "\r\n")
                return fail("data after the close delimiter");
            result.ok = true;
            return result;
        }
        if (body.mid(pos, 2) != "\r\n")
            return fail("boundary not followed by CRLF");
        pos += 2;
        // Checked before the part is read, so with a limit of 16 the seventeenth part is refused
        // unread.
        if (static_cast<int>(result.fields.size()) >= limits.maxParts)
            return fail("too many parts");

        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        // The 2 counts the CRLF of the last header line, which is part of the block passed on.
        if (headerEnd < 0 || headerEnd - pos + 2 > limits.maxHeaderBytes)
            return fail("part headers missing or too long");
        const char* error = nullptr;
        QByteArray name =
            partName(QByteArrayView(body).sliced(pos, headerEnd - pos + 2), limits, error);
        if (error)
            return fail(error);
        for (const Field& f : result.fields) {
            if (f.name == name)
                return fail("repeated field name");
        }

        const qsizetype valueStart = headerEnd + 4;
        // The first match ends the value, even if more boundary-like text follows it; the next
        // round then refuses the body instead of treating the match as data. An empty value gives
        // valueEnd equal to valueStart.
        const qsizetype valueEnd = body.indexOf(innerDelimiter, valueStart);
        if (valueEnd < 0)
            return fail("part not closed by the boundary");
        if (valueEnd - valueStart > limits.maxValueBytes)
            return fail("field value too large");
        result.fields.push_back({std::move(name), body.mid(valueStart, valueEnd - valueStart)});
        pos = valueEnd + innerDelimiter.size();
    }
}

}  // namespace multipart

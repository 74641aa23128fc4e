/*
 * Turns EncodableValue trees, method calls and replies into bytes and back. Writer appends to one
 * growing buffer and Reader moves one position through a span; both recurse through value(), which
 * puts or takes a type byte and then the payload. Padding is counted from the start of the whole
 * message, so everything in a message must pass through the same Writer or Reader. The two classes
 * mirror each other step by step, and a change to one layout needs the same change in the other.
 * Bad input ends in EncodeError or DecodeError rather than in a partial result.
 */
#include "standard_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace viewhost {

namespace {

using Codec = StandardMessageCodec;

// A declared element count is only checked against the bytes left, and each nested container
// could reserve that much again: beyond this many elements, storage grows with the elements
// actually read.
constexpr size_t kReserveCap = 256;

// The bytes are copied because `p` may not be aligned for T, and reading through a cast pointer
// would then be undefined. On a big-endian machine the copy is reversed.
template <typename T>
T fromLittleEndian(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        auto* b = reinterpret_cast<uint8_t*>(&v);
        for (size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(b[i], b[sizeof(T) - 1 - i]);
    }
    return v;
}

class Writer {
public:
    Bytes out;

    void byte(uint8_t b) { out.push_back(b); }

    template <typename T>
    void number(T v) {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof v);
        if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1)
            for (size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(b[i], b[sizeof(T) - 1 - i]);
        out.insert(out.end(), b, b + sizeof(T));
    }

    // Uses the shortest of three forms: 200 is the single byte 200, 300 is 254 followed by 2C 01,
    // and 70000 is 255 followed by 70 11 01 00. The values 254 and 255 mark the longer forms, so a
    // one-byte size ends at 253.
    void size(size_t n) {
        if (n > std::numeric_limits<uint32_t>::max())
            throw EncodeError("size beyond 32 bits");
        if (n < 254) {
            byte(static_cast<uint8_t>(n));
        } else if (n <= 0xFFFF) {
            byte(254);
            number(static_cast<uint16_t>(n));
        } else {
            byte(255);
            number(static_cast<uint32_t>(n));
        }
    }

    // Pads with zeros to a multiple of `a` from the start of the message. A lone double has its
    // type byte at 0 and its number at 8 after seven zeros; in a success envelope the type byte is
    // at 1, and six zeros lead to the same 8.
    void align(size_t a) {
        while (out.size() % a != 0)
            out.push_back(0);
    }

    // The padding stands between the count and the first element, and is written for an empty list
    // too, since Reader::typedList skips it before it looks at the count.
    template <typename T>
    void typedList(uint8_t type, const std::vector<T>& list) {
        byte(type);
        size(list.size());
        align(sizeof(T));
        out.reserve(out.size() + list.size() * sizeof(T));
        for (T v : list)
            number(v);
    }

    // `depth` is the number of containers around the value, 0 at the top. The visit picks the
    // write() overload by the type held.
    void value(const EncodableValue& v, int depth) {
        std::visit([&](const auto& x) { write(x, depth); }, v.variant());
    }

private:
    void write(std::monostate, int) { byte(Codec::kNull); }
    void write(bool b, int) { byte(b ? Codec::kTrue : Codec::kFalse); }
    void write(int32_t v, int) {
        byte(Codec::kInt32);
        number(v);
    }
    void write(int64_t v, int) {
        byte(Codec::kInt64);
        number(v);
    }
    void write(double v, int) {
        byte(Codec::kFloat64);
        align(8);
        number(v);
    }
    void write(const std::string& s, int) {
        if (!isValidUtf8(s))
            throw EncodeError("string is not valid UTF-8");
        byte(Codec::kString);
        size(s.size());
        out.insert(out.end(), s.begin(), s.end());
    }
    void write(const std::vector<uint8_t>& l, int) {
        byte(Codec::kUInt8List);
        size(l.size());
        out.insert(out.end(), l.begin(), l.end());
    }
    void write(const std::vector<int32_t>& l, int) { typedList(Codec::kInt32List, l); }
    void write(const std::vector<int64_t>& l, int) { typedList(Codec::kInt64List, l); }
    void write(const std::vector<double>& l, int) { typedList(Codec::kFloat64List, l); }
    // Only containers check the depth, so a plain value inside the deepest allowed list still
    // passes. The limit bounds the recursion and matches Reader::enter, so what is written here is
    // not too deep to read back.
    void write(const EncodableList& l, int depth) {
        if (depth >= Codec::kMaxDepth)
            throw EncodeError("value nested too deeply");
        byte(Codec::kList);
        size(l.size());
        for (const auto& e : l)
            value(e, depth + 1);
    }
    void write(const EncodableMap& m, int depth) {
        if (depth >= Codec::kMaxDepth)
            throw EncodeError("value nested too deeply");
        byte(Codec::kMap);
        size(m.size());
        for (const auto& [k, v] : m) {
            value(k, depth + 1);
            value(v, depth + 1);
        }
    }
};

// Reads from bytes it does not own, which must outlive it. m_pos never passes the end: the reads
// check the bytes left before they move it, which also keeps the subtraction in remaining() from
// wrapping.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : m_data(bytes) {}

    bool atEnd() const { return m_pos == m_data.size(); }
    size_t remaining() const { return m_data.size() - m_pos; }

    uint8_t byte() {
        need(1);
        return m_data[m_pos++];
    }

    template <typename T>
    T number() {
        need(sizeof(T));
        T v = fromLittleEndian<T>(m_data.data() + m_pos);
        m_pos += sizeof(T);
        return v;
    }

    // Longer forms than needed are accepted: 254 followed by 05 00 reads as 5, though Writer would
    // use one byte.
    size_t size() {
        uint8_t b = byte();
        if (b < 254)
            return b;
        if (b == 254)
            return number<uint16_t>();
        return number<uint32_t>();
    }

    // At position 13 with `a` 8 the padding is 3, leading to 16. The outer remainder turns 8 into
    // 0 when the position is already aligned. Skipped bytes are not inspected.
    void align(size_t a) {
        size_t pad = (a - m_pos % a) % a;
        need(pad);
        m_pos += pad;
    }

    // Reads one complete value, including all that is nested in it, and leaves the position just
    // behind it. Containers call back with depth + 1.
    EncodableValue value(int depth) {
        uint8_t type = byte();
        switch (type) {
            case Codec::kNull:
                return EncodableValue();
            case Codec::kTrue:
                return EncodableValue(true);
            case Codec::kFalse:
                return EncodableValue(false);
            case Codec::kInt32:
                return EncodableValue(number<int32_t>());
            case Codec::kInt64:
                return EncodableValue(number<int64_t>());
            case Codec::kFloat64:
                align(8);
                return EncodableValue(number<double>());
            case Codec::kString: {
                std::string s = text();
                return EncodableValue(std::move(s));
            }
            case Codec::kUInt8List:
                return EncodableValue(typedList<uint8_t>(false));
            case Codec::kInt32List:
                return EncodableValue(typedList<int32_t>(true));
            case Codec::kInt64List:
                return EncodableValue(typedList<int64_t>(true));
            case Codec::kFloat64List:
                return EncodableValue(typedList<double>(true));
            case Codec::kList: {
                enter(depth);
                size_t n = size();
                // Every element takes at least its type byte.
                if (n > remaining())
                    throw DecodeError("list size exceeds the message");
                EncodableList list;
                list.reserve(std::min(n, kReserveCap));
                for (size_t i = 0; i < n; ++i)
                    list.push_back(value(depth + 1));
                return EncodableValue(std::move(list));
            }
            case Codec::kMap: {
                enter(depth);
                size_t n = size();
                // Every entry takes at least two type bytes.
                if (n > remaining() / 2)
                    throw DecodeError("map size exceeds the message");
                EncodableMap map;
                map.reserve(std::min(n, kReserveCap));
                for (size_t i = 0; i < n; ++i) {
                    // Two statements fix the order, key first. As arguments of one call the two
                    // reads could run in either order and swap key and value. A key may be of any
                    // encodable type.
                    EncodableValue k = value(depth + 1);
                    EncodableValue v = value(depth + 1);
                    map.append(std::move(k), std::move(v));
                }
                return EncodableValue(std::move(map));
            }
            default:
                throw DecodeError("unknown type byte " + std::to_string(type));
        }
    }

    // The length counts bytes, not characters, and is checked against the bytes left before the
    // string is allocated.
    std::string text() {
        size_t n = size();
        need(n);
        std::string s(reinterpret_cast<const char*>(m_data.data() + m_pos), n);
        m_pos += n;
        if (!isValidUtf8(s))
            throw DecodeError("string is not valid UTF-8");
        return s;
    }

private:
    void need(size_t n) const {
        if (n > remaining())
            throw DecodeError("message truncated");
    }

    static void enter(int depth) {
        if (depth >= Codec::kMaxDepth)
            throw DecodeError("message nested too deeply");
    }

    template <typename T>
    std::vector<T> typedList(bool aligned) {
        size_t n = size();
        if (aligned)
            align(sizeof(T));
        // Dividing the bytes left avoids a product that could overflow: with 20 bytes left, at
        // most two 8-byte elements are accepted. The check also stops a false count from causing a
        // large allocation in the next step.
        if (n > remaining() / sizeof(T))
            throw DecodeError("list size exceeds the message");
        std::vector<T> list(n);
        for (size_t i = 0; i < n; ++i)
            list[i] = fromLittleEndian<T>(m_data.data() + m_pos + i * sizeof(T));
        m_pos += n * sizeof(T);
        return list;
    }

    std::span<const uint8_t> m_data;
    size_t m_pos = 0;
};

}  // namespace

// Walks one character at a time: the lead byte gives the length and the range of the second byte,
// and later bytes must lie in 80 to BF. C3 A9 passes as two bytes; ED A0 80 fails because A0 is
// above the 9F allowed after ED. Empty input is valid.
bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms. They fall through
        // to the refusal below, as do stray continuation bytes and leads from F5 up.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;  // overlong
            if (c == 0xED)
                hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;  // overlong
            if (c == 0xF4)
                hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // This must precede the reads of the following bytes, or a character cut off at the end
        // would be read past the input.
        if (n - i < len)
            return false;
        if (p[i + 1] < lo || p[i + 1] > hi)
            return false;
        for (size_t k = 2; k < len; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return false;
        i += len;
    }
    return true;
}

Bytes StandardMessageCodec::encode(const EncodableValue& value) {
    Writer w;
    w.value(value, 0);
    // The buffer is a member of `w`, so a plain return would copy it; the move hands it over.
    return std::move(w.out);
}

EncodableValue StandardMessageCodec::decode(std::span<const uint8_t> bytes) {
    Reader r(bytes);
    EncodableValue v = r.value(0);
    if (!r.atEnd())
        throw DecodeError("trailing bytes after the value");
    return v;
}

Bytes StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    Writer w;
    w.value(EncodableValue(call.method), 0);
    w.value(call.arguments, 0);
    return std::move(w.out);
}

// The name and the arguments are two values in a row without a count. Both come from the same
// Reader, so padding in the arguments is still measured from the start of the name.
MethodCall StandardMethodCodec::decodeMethodCall(std::span<const uint8_t> bytes) {
    Reader r(bytes);
    EncodableValue name = r.value(0);
    auto* method = name.getIf<std::string>();
    if (!method)
        throw DecodeError("method name is not a string");
    MethodCall call{std::move(*method), r.value(0)};
    if (!r.atEnd())
        throw DecodeError("trailing bytes after the method call");
    return call;
}

Bytes StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& value) {
    Writer w;
    // The flag byte counts towards the padding of what follows, so an envelope cannot be made by
    // putting a byte in front of encode()'s output.
    w.byte(0);
    w.value(value, 0);
    return std::move(w.out);
}

// Code, message and details are always written, with null for a missing message, because
// decodeEnvelope tells them apart by position alone.
Bytes StandardMethodCodec::encodeErrorEnvelope(const std::string& code,
                                               const std::optional<std::string>& message,
                                               const EncodableValue& details) {
    Writer w;
    w.byte(1);
    w.value(EncodableValue(code), 0);
    w.value(message ? EncodableValue(*message) : EncodableValue(), 0);
    w.value(details, 0);
    return std::move(w.out);
}

MethodReply StandardMethodCodec::decodeEnvelope(std::span<const uint8_t> bytes) {
    MethodReply reply;
    if (bytes.empty())
        return reply;  // NotImplemented
    Reader r(bytes);
    uint8_t flag = r.byte();
    if (flag == 0) {
        reply.kind = MethodReply::Kind::Success;
        reply.value = r.value(0);
    } else if (flag == 1) {
        reply.kind = MethodReply::Kind::Error;
        // All the values are taken in wire order before their types are judged. The code must be a
        // string, the message a string or null, and the details may be anything.
        EncodableValue code = r.value(0);
        EncodableValue message = r.value(0);
        reply.errorDetails = r.value(0);
        // Some engines append a stack trace; it is read and dropped.
        if (!r.atEnd() && !r.value(0).is<std::string>())
            throw DecodeError("error stack trace is not a string");
        auto* c = code.getIf<std::string>();
        if (!c)
            throw DecodeError("error code is not a string");
        reply.errorCode = std::move(*c);
        if (auto* m = message.getIf<std::string>())
            reply.errorMessage = std::move(*m);
        else if (!message.isNull())
            throw DecodeError("error message is neither a string nor null");
    } else {
        throw DecodeError("unknown reply envelope " + std::to_string(flag));
    }
    // Applies to both kinds of reply: a success with a second value behind it is refused, as is an
    // error with anything after its stack trace.
    if (!r.atEnd())
        throw DecodeError("trailing bytes after the reply");
    return reply;
}

}  // namespace viewhost

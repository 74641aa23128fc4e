/*
 * Turns bytes into Base64 and back, and reads UTF-8 text one code point at a time. The Base64
 * decoder looks each character up in a table the caller may supply; the standard one is built here
 * at compile time. The UTF-8 side rests on one lenient decoder, nextCodePoint(): validation
 * watches for the replacement character it yields, and sanitizing writes out again whatever it
 * returns. No state is kept between calls.
 */
#include "shell/text_codec.h"

namespace textcodec {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts kAlphabet: 'A' maps to 0 and '/' to 63, while bytes outside it, '=' included, stay at -1
// so that the decoder can tell them by their sign.
constexpr Base64Table makeDecodeTable() {
    Base64Table table{};
    for (auto& v : table)
        v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return table;
}
constexpr auto kDecode = makeDecodeTable();

// Expects a code point as nextCodePoint() yields it, since surrogates and values above U+10FFFF
// are not checked for. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

const Base64Table& standardBase64Table() {
    return kDecode;
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8. The
    // writes below fill exactly this size.
    out.resize((bytes.size() + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    size_t o = 0;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = kAlphabet[v & 63];
    }
    if (n - i == 1) {
        uint32_t v = uint32_t(in[i]) << 16;
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = '=';
        out[o++] = '=';
    } else if (n - i == 2) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = kAlphabet[(v >> 6) & 63];
        out[o++] = '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text, const Base64Table& table) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    if (text.empty())
        return out;
    size_t pad = 0;
    // A non-empty text has at least four characters by now, so the second last one exists.
    if (text.back() == '=')
        pad = (text[text.size() - 2] == '=') ? 2 : 1;
    out.resize(text.size() / 4 * 3 - pad);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    // The padded group stays out of the main loop, because '=' is -1 in the standard table and
    // would be refused there. For "QUI=" pad is 1, full is 0 and the output is 4 / 4 * 3 - 1 = 2
    // bytes.
    size_t full = text.size() - (pad ? 4 : 0);
    size_t o = 0;
    for (size_t i = 0; i < full; i += 4) {
        int a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
        // A single -1 makes the whole OR negative, so one test covers all four lookups.
        if ((a | b | c | d) < 0)
            return std::nullopt;
        uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
        out[o++] = static_cast<char>(v >> 16);
        out[o++] = static_cast<char>(v >> 8);
        out[o++] = static_cast<char>(v);
    }
    if (pad) {
        size_t i = full;
        int a = table[in[i]], b = table[in[i + 1]];
        int c = pad == 1 ? table[in[i + 2]] : 0;
        if ((a | b | c) < 0)
            return std::nullopt;
        uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6);
        out[o++] = static_cast<char>(v >> 16);
        if (pad == 1)
            out[o++] = static_cast<char>(v >> 8);
    }
    return out;
}

// Needs i < s.size(). Every path moves i forward by at least one byte, which is what lets the
// callers' loops end.
char32_t nextCodePoint(std::string_view s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t cp;
    // These bounds apply to the second byte only. E0 and F0 raise the lower one to refuse overlong
    // forms, and F4 lowers the upper one to stop at U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        // Stray continuation bytes and the leads C0, C1 and F5 to FF are skipped one at a time.
        ++i;
        return 0xFFFD;
    }
    size_t k = i + 1;
    for (int n = 1; n < len; ++n, ++k) {
        if (k >= s.size()) {
            i = k;
            return 0xFFFD;
        }
        unsigned char b = byte(k);
        if (b < lo || b > hi) {
            // The byte that did not fit is left unread, as it may start the next character: E2 41
            // yields U+FFFD and then 'A'.
            i = k;
            return 0xFFFD;
        }
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    i = k;
    return cp;
}

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        // Fast path over ASCII runs, eight bytes at a time.
        while (i + 8 <= bytes.size()) {
            uint64_t chunk;
            __builtin_memcpy(&chunk, bytes.data() + i, 8);
            // The mask picks the top bit of all eight bytes, so the byte order of the machine does
            // not matter.
            if (chunk & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= bytes.size())
            break;
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t start = i;
        char32_t cp = nextCodePoint(bytes, i);
        // A broken sequence led by EF advances two bytes at most, so three bytes from EF can only
        // be the real character.
        if (cp == 0xFFFD) {
            // A genuine U+FFFD is three bytes EF BF BD; anything else was a replacement.
            if (i - start != 3 || static_cast<unsigned char>(bytes[start]) != 0xEF)
                return false;
        }
    }
    return true;
}

std::string sanitizeUtf8(std::string bytes) {
    if (isValidUtf8(bytes))
        return bytes;
    std::string out;
    // Only a first guess: a lone bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size() + 16);
    size_t i = 0;
    while (i < bytes.size())
        appendUtf8(out, nextCodePoint(bytes, i));
    return out;
}

}  // namespace textcodec

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Byte-level text codecs shared by the scrambler, the service codec and the request frame.
namespace textcodec {

// Standard Base64 (RFC 4648 section 4) with "=" padding and no line breaks.
std::string base64Encode(std::string_view bytes);

// Value of each input byte for the Base64 decoder, -1 for bytes outside the alphabet. Callers may
// map extra characters onto alphabet values to fuse a substitution into the decode.
using Base64Table = std::array<int8_t, 256>;
const Base64Table& standardBase64Table();

// Strict decode: the length is a multiple of four, only alphabet characters, padding only at
// the end. Anything else gives nullopt.
std::optional<std::string> base64Decode(std::string_view text,
                                        const Base64Table& table = standardBase64Table());

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Decodes UTF-8 leniently: each maximal ill-formed subsequence becomes U+FFFD.
std::string sanitizeUtf8(std::string bytes);

// Calls fn(codeUnit) for each UTF-16 code unit of the (leniently decoded) UTF-8 text.
template <typename Fn>
void forEachUtf16Unit(std::string_view utf8, Fn&& fn);

// Decodes one code point at bytes[i]; advances i. Ill-formed input yields U+FFFD and advances
// past the maximal ill-formed subsequence.
char32_t nextCodePoint(std::string_view bytes, size_t& i);

template <typename Fn>
void forEachUtf16Unit(std::string_view utf8, Fn&& fn) {
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = nextCodePoint(utf8, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            fn(static_cast<char16_t>(0xD800 + (cp >> 10)));
            fn(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            fn(static_cast<char16_t>(cp));
        }
    }
}

}  // namespace textcodec

/*
 * Decodes Base64 text through a reverse lookup table built at compile time, gathering six bits per
 * character and emitting a byte once eight are ready.
 */
#include "base64.h"

#include <array>
#include <cstdint>

namespace tundra {

namespace {

constexpr std::array<int8_t, 256> makeTable() {
    std::array<int8_t, 256> t{};
    // -1 marks bytes outside the alphabet, '=' included, so padding anywhere but the end is
    // refused.
    for (auto& v : t)
        v = -1;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
}

constexpr auto kTable = makeTable();

}  // namespace

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    // At most two are stripped; a third '=' stays in the body and fails the lookup.
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    const size_t body = text.size() - padding;
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < body; ++i) {
        const int8_t v = kTable[static_cast<unsigned char>(text[i])];
        if (v < 0)
            return std::nullopt;
        // Old bits fall off the top harmlessly: at most 12 are pending. "QQ==" gives 16, then
        // 1040; shifted right by 4 that is 65, 'A'.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // Bits left over from the last group must be zero, or the text has no canonical decoding.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

}  // namespace tundra

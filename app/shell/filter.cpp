/*
 * Scrambles and restores text, with or without a password, and holds a few validators and a size
 * formatter. Coding runs Base64, swaps digits for images, runs Base64 again and hides zeros behind
 * the marker; the password codec puts AES-256-CBC in front of these steps. Decoding goes through
 * unwrap, which reverses both layers, and then checks the bytes as text or decrypts them. A failed
 * decode returns the text as far as it was restored, so callers get a string either way and must
 * judge its content themselves. The only shared state is constant lookup tables.
 */
#include "shell/filter.h"

#include <openssl/evp.h>

#include <array>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "shell/text_codec.h"

namespace Filter {
namespace {

using textcodec::base64Decode;
using textcodec::base64Encode;
using textcodec::isValidUtf8;

// Starts as the identity, so bytes other than the ten images pass through unchanged; '?' then
// reads as '0' and ':' as '9'.
constexpr std::array<char, 256> makeImageToDigit() {
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<char>(c);
    for (int d = 0; d < 10; ++d)
        table[static_cast<unsigned char>(kDigitImages[d])] = static_cast<char>('0' + d);
    return table;
}
constexpr auto kImageToDigit = makeImageToDigit();

void digitsToImages(std::string& s) {
    for (char& c : s)
        if (c >= '0' && c <= '9')
            c = kDigitImages[c - '0'];
}

void imagesToDigits(std::string& s) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    for (char& c : s)
        c = kImageToDigit[static_cast<unsigned char>(c)];
}

void replaceChar(std::string& s, char from, char to) {
    for (char& c : s)
        if (c == from)
            c = to;
}

// The outer layer shared by both codecs: Base64 of the inner text, "0" hidden behind the marker.
std::string wrapOuter(const std::string& inner) {
    // The marker lies outside the standard Base64 alphabet, so each one in the result stands for
    // exactly one '0' and the swap can be undone.
    std::string v = base64Encode(inner);
    replaceChar(v, '0', kZeroMarker);
    return v;
}

// Decode tables that fuse each substitution into the Base64 decode that follows it: the marker
// reads as "0" in the outer layer, the digit images read as their digits in the inner one.
const textcodec::Base64Table& outerTable() {
    static const textcodec::Base64Table table = [] {
        textcodec::Base64Table t = textcodec::standardBase64Table();
        // '0' keeps its own entry, so outer text with plain zeros decodes to the same bytes as
        // text with markers.
        t[static_cast<unsigned char>(kZeroMarker)] = t['0'];
        return t;
    }();
    return table;
}

const textcodec::Base64Table& innerTable() {
    // Built once on first use. Plain digits stay readable next to their images, as in the outer
    // table.
    static const textcodec::Base64Table table = [] {
        textcodec::Base64Table t = textcodec::standardBase64Table();
        for (int d = 0; d < 10; ++d)
            t[static_cast<unsigned char>(kDigitImages[d])] = t['0' + d];
        return t;
    }();
    return table;
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Undoes the outer layer and the digit images, then the inner Base64. On success the inner
// bytes are returned. On failure `fallback` gets the text as it stood after the last step that
// completed (markers restored; or the inner text with its digits restored).
std::optional<std::string> unwrap(std::string_view s, std::string& fallback) {
    auto middle = base64Decode(s, outerTable());
    // A middle text that is not valid UTF-8 counts as a failed outer layer. ASCII is always valid
    // UTF-8, so the simple scan comes first and spares the usual case the full check.
    if (!middle || (!isAscii(*middle) && !isValidUtf8(*middle))) {
        fallback = std::string(s);
        replaceChar(fallback, kZeroMarker, '0');
        return std::nullopt;
    }
    auto inner = base64Decode(*middle, innerTable());
    if (!inner) {
        // Needed only on failure: on success innerTable has already read the images as digits, and
        // the middle text is dropped.
        imagesToDigits(*middle);
        fallback = std::move(*middle);
    }
    return inner;
}

// Frees the context on every early return of the two AES functions.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

struct KeyIv {
    unsigned char key[32];
    unsigned char iv[16];
};

// Key = the first 32 characters of the lowercase hex SHA-256 of the password, IV = the first 16;
// both are the ASCII bytes of those characters.
std::optional<KeyIv> deriveKeyIv(std::string_view password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(password.data(), password.size(), digest, &len, EVP_sha256(), nullptr) != 1 ||
        len != 32)
        return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    char hex[64];
    // Each digest byte gives two characters, high half first, so 0xA7 becomes "a7" and 32 bytes
    // fill all 64 places.
    for (unsigned i = 0; i < 32; ++i) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 15];
    }
    KeyIv k;
    std::copy(hex, hex + 32, k.key);
    std::copy(hex, hex + 16, k.iv);
    return k;
}

std::optional<std::string> aesCbcEncrypt(std::string_view input, const KeyIv& k) {
    // EVP takes the length as an int; the margin of 32 leaves room for the padding block, so n1 +
    // n2 cannot overflow either.
    if (input.size() > static_cast<size_t>(INT32_MAX) - 32)
        return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k.key, k.iv) != 1)
        return std::nullopt;
    // Padding adds 1 to 16 bytes: 5 bytes become 16, and 16 become 32. One extra block is
    // therefore enough, and the final resize cuts off what was not used.
    std::string out(input.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_EncryptUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(input.data()),
                          static_cast<int>(input.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), o + n1, &n2) != 1)
        return std::nullopt;
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

// The digit-restored inner text of a coding whose outer layer is known to decode.
std::string innerText(std::string_view s) {
    // Decodes the outer layer a second time because unwrap hands back only the inner bytes. The
    // dereference relies on unwrap having succeeded on this same text.
    std::string middle = *base64Decode(s, outerTable());
    imagesToDigits(middle);
    return middle;
}

bool aesCbcDecryptInPlace(std::string& data, const KeyIv& k) {
    // Padded CBC output is a non-zero multiple of 16 bytes, so any other length is refused before
    // OpenSSL is involved.
    if (data.empty() || data.size() % 16 != 0 || data.size() > static_cast<size_t>(INT32_MAX))
        return false;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k.key, k.iv) != 1)
        return false;
    // Input and output share one buffer, which works because both start at the same address and
    // the plain text is never longer. After a failure the buffer may be partly overwritten, so
    // callers must not use it.
    auto* p = reinterpret_cast<unsigned char*>(data.data());
    int n1 = 0, n2 = 0;
    if (EVP_DecryptUpdate(ctx.get(), p, &n1, p, static_cast<int>(data.size())) != 1)
        return false;
    // The padding is checked here, which is where a wrong password usually shows; by chance it can
    // still pass and yield meaningless bytes.
    if (EVP_DecryptFinal_ex(ctx.get(), p + n1, &n2) != 1)
        return false;
    data.resize(static_cast<size_t>(n1 + n2));
    return true;
}

// Matches the same code units as \s in a JavaScript regular expression, including the no-break
// space and the byte order mark.
bool isJsSpace(char16_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// The four characters that a dot does not match in a JavaScript regular expression.
bool isLineTerminator(char16_t c) {
    return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029;
}

bool isAsciiLetter(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char16_t c) {
    return c >= '0' && c <= '9';
}

// One dot-free piece of an unquoted local part: [^<>()[\]\\.,;:\s@"]+
bool isLocalAtom(std::u16string_view s) {
    if (s.empty())
        return false;
    for (char16_t c : s) {
        switch (c) {
            case '<':
            case '>':
            case '(':
            case ')':
            case '[':
            case ']':
            case '\\':
            case '.':
            case ',':
            case ';':
            case ':':
            case '@':
            case '"':
                return false;
            default:
                if (isJsSpace(c))
                    return false;
        }
    }
    return true;
}

// Accepts either a quoted string with at least one character inside, or atoms joined by single
// dots. A quoted text with a line terminator falls through to the second form and fails there,
// since an atom may not contain a quote.
bool isLocalPart(std::u16string_view s) {
    // "quoted": any characters but line terminators between two double quotes.
    if (s.size() >= 3 && s.front() == '"' && s.back() == '"') {
        bool ok = true;
        for (size_t i = 1; i + 1 < s.size(); ++i)
            ok = ok && !isLineTerminator(s[i]);
        if (ok)
            return true;
    }
    size_t start = 0;
    while (true) {
        size_t dot = s.find(u'.', start);
        // An empty atom fails, which rules out leading, trailing and doubled dots: "a..b" yields
        // "a", then an empty piece.
        if (!isLocalAtom(s.substr(start, dot == std::u16string_view::npos ? dot : dot - start)))
            return false;
        if (dot == std::u16string_view::npos)
            return true;
        start = dot + 1;
    }
}

bool isIpLiteral(std::u16string_view s) {
    if (s.size() < 9 || s.front() != '[' || s.back() != ']')
        return false;
    s = s.substr(1, s.size() - 2);
    int groups = 0;
    size_t i = 0;
    while (true) {
        size_t n = 0;
        while (i < s.size() && isAsciiDigit(s[i]))
            ++i, ++n;
        // Groups are judged by their digit count and not by their value, so 999 passes as well as
        // 1.
        if (n < 1 || n > 3)
            return false;
        // The fourth group must end the text; anything after it, even a dot, fails.
        if (++groups == 4)
            return i == s.size();
        if (i >= s.size() || s[i] != '.')
            return false;
        ++i;
    }
}

bool isHostName(std::u16string_view s) {
    size_t lastDot = s.rfind(u'.');
    if (lastDot == std::u16string_view::npos || lastDot == 0)
        return false;
    std::u16string_view tld = s.substr(lastDot + 1);
    if (tld.size() < 2)
        return false;
    for (char16_t c : tld)
        if (!isAsciiLetter(c))
            return false;
    // True while the current label has no character yet. For "mail.example.org" the loop sees
    // "mail.example" and ends with false; for "a..org" it sees "a.", ends with true, and the name
    // is refused.
    bool labelEmpty = true;
    for (char16_t c : s.substr(0, lastDot)) {
        if (c == '.') {
            if (labelEmpty)
                return false;
            labelEmpty = true;
        } else if (isAsciiLetter(c) || isAsciiDigit(c) || c == '-') {
            labelEmpty = false;
        } else {
            return false;
        }
    }
    return !labelEmpty;
}

}  // namespace

std::string sharedEncrypt(std::string_view text) {
    // Bytes that are not valid UTF-8 are returned as they came, since sharedDecrypt would not give
    // them back as text.
    if (!isValidUtf8(text))
        return std::string(text);
    std::string u = base64Encode(text);
    digitsToImages(u);
    return wrapOuter(u);
}

std::string sharedDecrypt(std::string_view scrambled) {
    std::string fallback;
    auto plain = unwrap(scrambled, fallback);
    if (!plain)
        return fallback;
    // Both layers decoded but the result is not text, as can happen with output of encrypt; the
    // caller then gets the inner Base64 text rather than raw bytes.
    if (!isValidUtf8(*plain))
        return innerText(scrambled);
    return std::move(*plain);
}

std::string encrypt(std::string_view plain, std::string_view password) {
    auto k = deriveKeyIv(password);
    if (!k)
        return std::string(plain);
    auto cipher = aesCbcEncrypt(plain, *k);
    if (!cipher)
        return std::string(plain);
    std::string b = base64Encode(*cipher);
    digitsToImages(b);
    return wrapOuter(b);
}

std::string decrypt(std::string_view coded, std::string_view password) {
    std::string fallback;
    auto cipher = unwrap(coded, fallback);
    if (!cipher)
        return fallback;
    auto k = deriveKeyIv(password);
    // By now the outer layer is known to decode, which innerText needs. It starts again from the
    // coded text because the decryption may have spoiled the cipher buffer.
    if (!k || !aesCbcDecryptInPlace(*cipher, *k))
        return innerText(coded);
    return textcodec::sanitizeUtf8(std::move(*cipher));
}

bool iSvalidJson(std::string_view text) {
    // accept only validates: it builds no value and answers malformed text with false instead of
    // an exception.
    return nlohmann::json::accept(text.begin(), text.end());
}

bool isEmail(std::string_view text) {
    // A linear-time reading of the address pattern: local part "@" domain, where the domain holds
    // no "@", so the split is at the last "@". Works on UTF-16 code units like the pattern does.
    std::u16string s;
    s.reserve(text.size());
    textcodec::forEachUtf16Unit(text, [&](char16_t c) { s.push_back(c); });
    size_t at = s.rfind(u'@');
    if (at == std::u16string::npos)
        return false;
    std::u16string_view local(s.data(), at);
    std::u16string_view domain(s.data() + at + 1, s.size() - at - 1);
    return isLocalPart(local) && (isIpLiteral(domain) || isHostName(domain));
}

std::string getFileSizeString(int64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    // Negative counts are formatted as positive ones behind a minus sign. INT64_MIN has no
    // positive counterpart, so INT64_MAX takes its place; the one-byte difference is lost in
    // rounding.
    if (bytes <= 0)
        return bytes == 0 ? "0B" : "-" + getFileSizeString(bytes == INT64_MIN ? INT64_MAX : -bytes);
    double n = static_cast<double>(bytes);
    // The base-1024 logarithm picks the unit: 1536 gives about 1.06, so i is 1, q is 1.5 and the
    // result "2KB". Rounding comes after this choice, so 1048575 reads "1024KB" and not "1MB".
    int i = static_cast<int>(std::floor(std::log(n) / std::log(1024.0)));
    if (i > 4)
        i = 4;  // beyond terabytes the number just grows
    double q = n / std::pow(1024.0, i);
    auto rounded = static_cast<long long>(std::floor(q + 0.5));
    return std::to_string(rounded) + kUnits[i];
}

}  // namespace Filter

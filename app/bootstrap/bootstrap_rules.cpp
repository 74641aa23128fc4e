/*
 * Answers the start-up questions from plain values: which bootstrap addresses to try, whether an
 * answer names a usable main URL, whether a cache clean-up is due and which screen comes next. The
 * functions share no changing state and report bad input through an empty optional, an empty list
 * or a default. The compiled-in list is encoded at compile time and goes back through decodeList
 * at run time when the command line gives no address. screenAfterStart settles the language first
 * and leaves the other choices to screenAfterLanguage.
 */
#include "bootstrap/bootstrap_rules.h"

#include <QUrl>
#include <array>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "bootstrap_list_data.h"
#include "shell/text_codec.h"
#include "shell/ui/screens.h"

namespace bootstrap {

namespace {

// Base64 at compile time, so the program holds the list only in its coded form.
template <size_t N>
constexpr auto base64Literal(const char (&text)[N]) {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // N counts the literal's closing zero, which must not be encoded. Four bytes of text need (4 +
    // 2) / 3 * 4 + 1 = 9 characters: two groups of four and a closing zero.
    constexpr size_t kLength = N - 1;
    std::array<char, (kLength + 2) / 3 * 4 + 1> out{};
    size_t o = 0;
    for (size_t i = 0; i < kLength; i += 3) {
        const unsigned b0 = static_cast<unsigned char>(text[i]);
        // Bytes past the end count as zero, and '=' fills the places they leave: two after one
        // leftover byte, one after two.
        const unsigned b1 = i + 1 < kLength ? static_cast<unsigned char>(text[i + 1]) : 0;
        const unsigned b2 = i + 2 < kLength ? static_cast<unsigned char>(text[i + 2]) : 0;
        const unsigned triple = (b0 << 16) | (b1 << 8) | b2;
        out[o++] = kAlphabet[(triple >> 18) & 63];
        out[o++] = kAlphabet[(triple >> 12) & 63];
        out[o++] = i + 1 < kLength ? kAlphabet[(triple >> 6) & 63] : '=';
        out[o++] = i + 2 < kLength ? kAlphabet[triple & 63] : '=';
    }
    out[o] = '\0';
    return out;
}

constexpr auto kBuiltInList = base64Literal(TOVREN_BOOTSTRAP_JSON);

}  // namespace

std::string builtInList() {
    return std::string(kBuiltInList.data());
}

std::vector<std::string> decodeList(std::string_view base64) {
    std::vector<std::string> out;
    const auto json = textcodec::base64Decode(base64);
    if (!json)
        return out;
    // With exceptions off, a text that does not parse comes back as a discarded value instead of
    // throwing.
    const auto list = nlohmann::json::parse(*json, nullptr, false);
    if (list.is_discarded() || !list.is_array())
        return out;
    for (const auto& entry : list)
        if (entry.is_string())
            out.push_back(entry.get<std::string>());
    return out;
}

std::vector<std::string> addresses(const QStringList& arguments) {
    std::vector<std::string> given;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The value is consumed together with its option. A final --bootstrap-url without a value
        // matches neither branch and is ignored; in the other form, 16 is the length of the prefix
        // including '='.
        if (arguments[i] == QLatin1String("--bootstrap-url") && i + 1 < arguments.size())
            given.push_back(arguments[++i].toStdString());
        else if (arguments[i].startsWith(QLatin1String("--bootstrap-url=")))
            given.push_back(arguments[i].mid(16).toStdString());
    }
    if (!given.empty())
        return given;
    return decodeList(builtInList());
}

std::optional<std::string> mainUrlOf(std::string_view text) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    // The mark is removed before trimming, so one that follows white space stays and makes the URL
    // test fail.
    if (text.substr(0, kBom.size()) == kBom)
        text.remove_prefix(kBom.size());
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    const std::string trimmed(text);
    const QUrl url(QString::fromStdString(trimmed), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return trimmed;
}

bool anotherVpnActive(const QStringList& interfaceNames) {
    for (const QString& name : interfaceNames)
        for (const char* mark : {"tun", "ppp", "pptp"})
            if (name.contains(QLatin1String(mark), Qt::CaseSensitive))
                return true;
    return false;
}

std::optional<int64_t> parseDecimal(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+')
        ++begin;  // from_chars takes "-" but not "+"
    // A second sign is refused here: "+-5" would otherwise be read as -5 once the plus is skipped.
    if (begin == end || (*begin == '-' && text.front() == '+'))
        return std::nullopt;
    int64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

bool cacheCleanDue(const std::optional<std::string>& clearCache, int64_t nowMs, int64_t lastMs) {
    if (!clearCache)
        return false;
    const QString upper = QString::fromStdString(*clearCache).toUpper();
    if (upper == QLatin1String("FALSE"))
        return false;
    // A number too large for 64 bits also fails to parse and counts as one day.
    const int64_t days = parseDecimal(*clearCache).value_or(1);
    constexpr int64_t kDayMs = 86400000;
    // Both bounds are tested before the multiplication below, which could otherwise overflow.
    // Within them, "2" is due once more than 172800000 ms have passed; exactly that many is not
    // enough.
    constexpr int64_t kMaxDays = std::numeric_limits<int64_t>::max() / kDayMs;
    if (days > kMaxDays)
        return false;  // longer than any clock can run
    if (days < -kMaxDays)
        return true;
    return days * kDayMs < nowMs - lastMs;
}

QString screenAfterLanguage(const std::string& sliderStatus, const std::string& sliderShowedAgo,
                            const std::string& token) {
    // The slides come before the token test, so a signed-in user who has not seen them gets them
    // too.
    if (sliderStatus == "ACTIVE" && sliderShowedAgo != "YES")
        return screen::MSlider;
    if (!token.empty())
        return screen::Home;
    return screen::SelectLogin;
}

QString screenAfterStart(const std::string& selectedLang, const std::string& sliderStatus,
                         const std::string& sliderShowedAgo, const std::string& token) {
    if (selectedLang.empty())
        return screen::SelectLang;
    return screenAfterLanguage(sliderStatus, sliderShowedAgo, token);
}

QString signupCountry(const std::string& countryCode) {
    return countryCode.empty() ? QStringLiteral("US") : QString::fromStdString(countryCode);
}

}  // namespace bootstrap

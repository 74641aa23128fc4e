// The IP literal test, written out by hand instead of as a regular expression so that it runs in
// linear time on any input. It accepts exactly these forms:
//   IPv4           a.b.c.d, each part 1-3 digits worth at most 255 (leading zeros allowed)
//   IPv6 full      eight groups of 1-4 hex digits
//   IPv6 short     groups before and after one "::", at most seven groups in all
//   link-local     "fe80:" then up to four ":" + 0-4 hex digits, "%" and a zone of letters/digits
//   IPv4-embedded  "::", optionally "ffff:" or "ffff:" + 1-4 zeros + ":", then a.b.c.d where a
//                  three-digit part has no leading zero
// All comparisons are ASCII and case-sensitive where letters are literal ("fe80", "ffff").

#include "connection/config_core.h"

namespace configcore {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isAlnum(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool allOf(std::string_view s, bool (*pred)(char)) {
    for (char c : s)
        if (!pred(c))
            return false;
    return true;
}

// Splits on `sep`, keeping empty pieces. Stops (returns false) beyond `maxPieces`.
template <size_t N>
bool split(std::string_view s, char sep, std::string_view (&out)[N], size_t& count) {
    count = 0;
    size_t start = 0;
    while (true) {
        size_t end = s.find(sep, start);
        if (count == N)
            return false;
        out[count++] = s.substr(start, end == std::string_view::npos ? end : end - start);
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

bool isHexGroup(std::string_view g) {
    return !g.empty() && g.size() <= 4 && allOf(g, isHex);
}

// leadingZeros: whether a three-digit part may start with 0.
bool isIpv4(std::string_view s, bool leadingZeros) {
    std::string_view parts[4];
    size_t n = 0;
    if (!split(s, '.', parts, n) || n != 4)
        return false;
    for (auto p : parts) {
        if (p.empty() || p.size() > 3 || !allOf(p, isDigit))
            return false;
        int value = 0;
        for (char c : p)
            value = value * 10 + (c - '0');
        if (value > 255)
            return false;
        if (!leadingZeros && p.size() == 3 && p[0] == '0')
            return false;
    }
    return true;
}

// Groups on either side of at most one "::".
bool isIpv6Groups(std::string_view s) {
    size_t gap = s.find("::");
    if (gap == std::string_view::npos) {
        std::string_view groups[8];
        size_t n = 0;
        if (!split(s, ':', groups, n) || n != 8)
            return false;
        for (auto g : groups)
            if (!isHexGroup(g))
                return false;
        return true;
    }
    std::string_view left = s.substr(0, gap), right = s.substr(gap + 2);
    if (right.find("::") != std::string_view::npos)
        return false;
    std::string_view pieces[8];
    size_t a = 0, b = 0;
    if (!left.empty()) {
        if (!split(left, ':', pieces, a))
            return false;
        for (size_t i = 0; i < a; ++i)
            if (!isHexGroup(pieces[i]))
                return false;
    }
    if (!right.empty()) {
        if (!split(right, ':', pieces, b))
            return false;
        for (size_t i = 0; i < b; ++i)
            if (!isHexGroup(pieces[i]))
                return false;
    }
    return a + b <= 7;
}

bool isLinkLocalWithZone(std::string_view s) {
    constexpr std::string_view kPrefix = "fe80:";
    if (s.substr(0, kPrefix.size()) != kPrefix)
        return false;
    size_t percent = s.find('%');
    if (percent == std::string_view::npos)
        return false;
    std::string_view zone = s.substr(percent + 1);
    if (zone.empty() || !allOf(zone, isAlnum))
        return false;
    std::string_view middle = s.substr(kPrefix.size(), percent - kPrefix.size());
    if (middle.empty())
        return true;
    if (middle[0] != ':')
        return false;
    std::string_view pieces[4];
    size_t n = 0;
    if (!split(middle.substr(1), ':', pieces, n))
        return false;
    for (size_t i = 0; i < n; ++i)
        if (pieces[i].size() > 4 || !allOf(pieces[i], isHex))
            return false;
    return true;
}

bool isIpv4Embedded(std::string_view s) {
    if (s.substr(0, 2) != "::")
        return false;
    s.remove_prefix(2);
    if (isIpv4(s, false))
        return true;
    if (s.substr(0, 5) != "ffff:")
        return false;
    s.remove_prefix(5);
    if (isIpv4(s, false))
        return true;
    size_t zeros = 0;
    while (zeros < s.size() && s[zeros] == '0')
        ++zeros;
    if (zeros < 1 || zeros > 4 || zeros >= s.size() || s[zeros] != ':')
        return false;
    return isIpv4(s.substr(zeros + 1), false);
}

}  // namespace

bool isIpLiteral(std::string_view text) {
    return isIpv4(text, true) || isIpv6Groups(text) || isLinkLocalWithZone(text) ||
           isIpv4Embedded(text);
}

}  // namespace configcore

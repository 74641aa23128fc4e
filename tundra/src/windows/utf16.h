/*
 * Both directions call the Windows API twice with the same flags: a first pass measures the
 * result, then a second fills a string of exactly that size.
 */
#pragma once

// UTF-8 ⇄ UTF-16 for the library's Windows calls; invalid input gives "".

#include <windows.h>

#include <string>
#include <string_view>

namespace tundra {

inline std::wstring toUtf16(std::string_view text) {
    if (text.empty())
        return {};
    // The explicit length keeps the count free of a terminator; the two bytes of "é" give n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), n);
    return out;
}

inline std::string toUtf8(std::wstring_view text) {
    if (text.empty())
        return {};
    // A surrogate pair is two units in and four bytes out, while a lone surrogate makes this
    // return 0.
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace tundra

#pragma once

// UTF-8 ⇄ UTF-16 for the Windows calls: the program keeps its texts in UTF-8, Windows takes
// them wide. Narrow Windows calls would use the ANSI code page, which garbles any letter outside
// it (a Persian user name on an English system).

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

// Invalid input gives "" (a text that is not UTF-8 or UTF-16 names no file).
inline std::wstring wideFromUtf8(std::string_view text) {
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), size);
    return out;
}

inline std::string utf8FromWide(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                            static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace platform

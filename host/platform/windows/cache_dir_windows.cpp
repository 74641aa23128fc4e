// Built on Windows only (see host/bridge/CMakeLists.txt), without Qt so the Windows layer build
// tests it. The path is made and checked in wide characters and only then turned into UTF-8, so
// a temporary folder under a user name outside the system's code page
// (C:\Users\Ömer\AppData\Local\Temp) works; narrow calls would pass it through the ANSI code page.
#include <windows.h>

#include <string>

#include "../../bridge/cache_dir.h"
#include "wide_text.h"

namespace {

std::string cacheDirInWide(std::wstring folder) {
    if (folder.empty())
        return "ERROR";
    if (folder.back() != L'\\' && folder.back() != L'/')
        folder.push_back(L'\\');
    const std::wstring path = folder + L"Tovren";
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return "ERROR";
    // A file, junction or link in its place would send the core's log elsewhere.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return "ERROR";
    const std::string out = platform::utf8FromWide(path);
    return out.empty() ? "ERROR" : out;
}

}  // namespace

std::string cacheDirIn(const std::string& base) {
    return cacheDirInWide(platform::wideFromUtf8(base));
}

std::string cacheDir() {
    // GetTempPathW: the user's own temporary folder, ending in a backslash.
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH)
        return "ERROR";
    return cacheDirInWide(std::wstring(temp, length));
}

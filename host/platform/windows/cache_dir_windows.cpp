// Built on Windows only (see host/bridge/CMakeLists.txt). The path is made and checked in wide
// characters and only then turned into UTF-8, so a temporary folder under a user name outside
// the system's code page (C:\Users\Ömer\AppData\Local\Temp) works.
#include <windows.h>

#include <QString>
#include <string>

#include "../../bridge/cache_dir.h"

std::string cacheDir() {
    // GetTempPathW: the user's own temporary folder, ending in a backslash.
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH)
        return "ERROR";
    const std::wstring path = std::wstring(temp, length) + L"Tovren";
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return "ERROR";
    // A junction or link in its place would send the core's log elsewhere.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return "ERROR";
    return QString::fromWCharArray(path.c_str(), qsizetype(path.size())).toStdString();
}

// Windows: programs beside the library (the cores ship with the program), a trimmed environment.

#include <windows.h>

#include <array>
#include <string_view>

#include "../launch_plan.h"
#include "../program_location.h"
#include "utf16.h"

namespace tundra {

namespace {

// Takes "C:\dir", "C:/dir" and "\\server\share". "C:dir", "\dir" and an empty text are refused,
// since they depend on the current drive or folder.
bool isAbsoluteFolder(std::string_view dir) {
    const bool drive = dir.size() >= 3 &&
                       ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z')) &&
                       dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/');
    const bool share = dir.size() >= 2 && dir[0] == '\\' && dir[1] == '\\';
    return drive || share;
}

// Windows ignores case in variable names, so "SYSTEMROOT" has to match "SystemRoot". Only A to Z
// are folded, whatever the locale; other bytes must be identical.
bool nameEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace

// The address of this very function tells Windows which module is meant, so the answer is the
// library's folder and not that of the host's program. The reference count stays unchanged, so
// there is no handle to release. Gives an empty text on failure, and no separator at the end
// otherwise.
std::string libraryFolder() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&libraryFolder), &self))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A path that does not fit is cut and n equals the buffer size, so only a smaller n is a
        // whole path. Otherwise the buffer doubles, from 260 to 520 and so on.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string() : toUtf8(path.substr(0, slash));
}

// PATH plays no part. If the folder is unknown this is empty, and findProgram then finds nothing.
std::string programSearchPath() {
    return libraryFolder();
}

// No keeper is needed here: the job object of each child ends it together with this process.
std::string keeperProgram() {
    return {};
}

// Folders are separated by ';' (':' is part of a drive); a program is "<name>.exe".
std::optional<std::string> findProgram(std::string_view name, std::string_view pathList) {
    // A separator or drive colon in the name could lead out of the listed folders.
    if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos)
        return std::nullopt;
    size_t start = 0;
    // For "C:\a;D:\b", nine characters long, start goes 0, 5, 10 and the loop ends. An empty list
    // gives one empty folder, which is skipped below.
    while (start <= pathList.size()) {
        size_t end = pathList.find(';', start);
        if (end == std::string_view::npos)
            end = pathList.size();
        const std::string_view dir = pathList.substr(start, end - start);
        start = end + 1;
        if (!isAbsoluteFolder(dir))
            continue;
        std::string candidate(dir);
        // back() is valid because isAbsoluteFolder accepts nothing shorter than two characters.
        if (candidate.back() != '\\' && candidate.back() != '/')
            candidate.push_back('\\');
        candidate.append(name);
        candidate.append(".exe");
        const DWORD attributes = GetFileAttributesW(toUtf16(candidate).c_str());
        // The first match in list order wins; a folder that happens to be called "<name>.exe" does
        // not count.
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> childEnvironment() {
    // The wide block has every character; the narrow one is in the ANSI code page.
    std::vector<std::string> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (block != nullptr) {
        // The block is a run of NUL-ended texts closed by an empty one, so each step skips the
        // text and its NUL.
        for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1)
            entries.push_back(toUtf8(e));
        FreeEnvironmentStringsW(block);
    }
    // These point into the strings of entries, which must not grow or change until the call below
    // returns. The closing null marks the end for its loop.
    std::vector<const char*> pointers;
    for (const std::string& e : entries)
        pointers.push_back(e.c_str());
    pointers.push_back(nullptr);
    return childEnvironment(pointers.data());
}

// Works as an allow-list: a variable not named here never reaches the result. A null
// hostEnvironment counts as empty and still yields a PATH.
std::vector<std::string> childEnvironment(const char* const* hostEnvironment) {
    // What Windows programs need to find the system and the user's folders, and where Xray and
    // v2ray find their geoip/geosite data.
    static constexpr std::array<std::string_view, 16> kKept = {"SystemRoot",
                                                               "SystemDrive",
                                                               "windir",
                                                               "TEMP",
                                                               "TMP",
                                                               "USERPROFILE",
                                                               "HOMEDRIVE",
                                                               "HOMEPATH",
                                                               "APPDATA",
                                                               "LOCALAPPDATA",
                                                               "ProgramData",
                                                               "USERNAME",
                                                               "COMPUTERNAME",
                                                               "V2RAY_LOCATION_ASSET",
                                                               "XRAY_LOCATION_ASSET",
                                                               "NUMBER_OF_PROCESSORS"};
    std::vector<std::string> out;
    std::array<bool, kKept.size()> seen{};
    std::string systemRoot;
    for (const char* const* e = hostEnvironment; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const size_t equals = entry.find('=');
        // Names starting with '=' are the shell's per-drive folders.
        if (equals == std::string_view::npos || equals == 0)
            continue;
        const std::string_view name = entry.substr(0, equals);
        for (size_t i = 0; i < kKept.size(); ++i) {
            // When a name occurs twice, also in different case, the first entry is kept and later
            // ones are dropped.
            if (seen[i] || !nameEquals(name, kKept[i]))
                continue;
            seen[i] = true;
            out.emplace_back(entry);
            // Index 0 is SystemRoot, so that name must stay first in kKept.
            if (i == 0)
                systemRoot = std::string(entry.substr(equals + 1));
            break;
        }
    }
    if (systemRoot.empty())
        systemRoot = "C:\\Windows";
    // The host's PATH is not in kKept, so this is the only one, for example
    // "PATH=C:\Windows\System32;C:\Windows". The fallback root serves this line alone; no
    // SystemRoot entry is added for it.
    out.insert(out.begin(), "PATH=" + systemRoot + "\\System32;" + systemRoot);
    return out;
}

}  // namespace tundra

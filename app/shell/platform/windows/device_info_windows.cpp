// Windows: the values of the current Windows version key, the signed-in user and the computer.

#include <windows.h>

#include <cwchar>
#include <string>

#include "shell/device_info.h"

namespace {

// The length is passed explicitly in both calls, so the result carries no terminator.
std::string toUtf8(const std::wstring& w) {
    // An empty input must return early, because WideCharToMultiByte treats a length of 0 as an
    // error.
    if (w.empty())
        return {};
    // A call without an output buffer only returns the byte count: a single "é" gives 2.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// Reads one text value in two calls, first for its size in bytes, then for the data. A missing
// value, or one that is not REG_SZ, comes back as an empty string.
std::wstring regText(const wchar_t* name) {
    DWORD size = 0;
    const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return {};
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
        ERROR_SUCCESS)
        return {};
    // The reported size covers the terminating null, so the text is cut at the first null: "22631"
    // arrives as 12 bytes, or 6 characters, and is trimmed to 5.
    value.resize(wcslen(value.c_str()));
    return value;
}

}  // namespace

DeviceInfo currentDeviceInfo() {
    DeviceInfo info;
    std::wstring product = regText(L"ProductName");
    std::wstring build = regText(L"CurrentBuildNumber");
    // Windows 11 still calls itself "Windows 10" in ProductName.
    if (!build.empty() && std::wcstol(build.c_str(), nullptr, 10) >= 22000) {
        // "Windows 10 Pro" has its match at position 8 and becomes "Windows 11 Pro"; a name
        // without "10" stays as it is.
        auto pos = product.find(L"10");
        if (pos != std::wstring::npos)
            product.replace(pos, 2, L"11");
    }
    info.productName = toUtf8(product);
    info.displayVersion = toUtf8(regText(L"DisplayVersion"));
    info.registeredOwner = toUtf8(regText(L"RegisteredOwner"));
    info.productId = toUtf8(regText(L"ProductId"));
    wchar_t name[256];
    DWORD len = 256;
    if (GetUserNameW(name, &len))
        info.userName = toUtf8(name);
    // GetUserNameW has overwritten len with its own count, so the full capacity is set again
    // before the next call.
    len = 256;
    if (GetComputerNameW(name, &len))
        info.computerName = toUtf8(name);
    return info;
}

// The program's resources as the mingw tool chain keeps them: the administrator manifest
// (RT_MANIFEST 1, which Windows reads before the program starts) and the icon group 101.

#include <windows.h>

#include <string>

#include "check.h"

namespace {

std::string resourceText(LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(nullptr, name, type);
    if (found == nullptr)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    return bytes ? std::string(bytes, SizeofResource(nullptr, found)) : std::string();
}

}  // namespace

TEST_CASE(manifestAndIcon) {
    const std::string manifest = resourceText(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    CHECK(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\"") !=
          std::string::npos);
    CHECK(manifest.find("PerMonitorV2") != std::string::npos);
    CHECK(FindResourceW(nullptr, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)) != nullptr);
    CHECK(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), IMAGE_ICON, 32, 32, 0) !=
          nullptr);
}

TEST_MAIN()

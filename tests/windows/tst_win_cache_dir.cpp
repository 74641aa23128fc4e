// The working folder under temporary folders named in Persian, Arabic, Chinese and Turkish: the
// UTF-8 path in, the folder made through the wide calls, the same UTF-8 path out; the user's own
// temporary folder; and a file or link in its place refused.

#include <windows.h>

#include <cstdio>
#include <string>

#include "cache_dir.h"
#include "check.h"
#include "platform/windows/wide_text.h"

namespace {

std::wstring temporaryFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    return std::wstring(buffer, n);
}

bool isFolder(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

TEST_CASE(userNamesInTheTemporaryPath) {
    const std::wstring names[] = {
        L"\x06A9\x0627\x0631\x0628\x0631\x200C\x062A\x0633\x062A",  // Persian, with a ZWNJ
        L"\x0645\x0633\x062A\x062E\x062F\x0645",                    // Arabic
        L"\x7528\x6237 \x6D4B\x8BD5",                               // Chinese, with a space
        L"\x0130\x015F\x00E7\x0131\x011F\x00FC",                    // Turkish dotted/dotless i
    };
    for (const std::wstring& name : names) {
        const std::wstring parent = temporaryFolder() + name;
        CHECK(CreateDirectoryW(parent.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        const std::string expected = platform::utf8FromWide(parent + L"\\Tovren");
        CHECK_EQ(cacheDirIn(platform::utf8FromWide(parent)), expected);
        CHECK(isFolder(parent + L"\\Tovren"));
        CHECK_EQ(cacheDirIn(platform::utf8FromWide(parent + L"\\")), expected);  // it exists now
        RemoveDirectoryW((parent + L"\\Tovren").c_str());
        RemoveDirectoryW(parent.c_str());
    }
}

TEST_CASE(theUsersTemporaryFolder) {
    const std::string expected = platform::utf8FromWide(temporaryFolder() + L"Tovren");
    CHECK_EQ(cacheDir(), expected);
    CHECK(isFolder(temporaryFolder() + L"Tovren"));
    CHECK_EQ(cacheDir(), expected);  // it exists now
}

// Anything but a plain folder in its place is refused: the core's log would go elsewhere.
TEST_CASE(notAFolderAndFailures) {
    const std::wstring parent = temporaryFolder() + L"\x0641\x0627\x06CC\x0644";  // "فایل"
    CreateDirectoryW(parent.c_str(), nullptr);
    const std::wstring file = parent + L"\\Tovren";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CHECK(h != INVALID_HANDLE_VALUE);
    CloseHandle(h);
    CHECK_EQ(cacheDirIn(platform::utf8FromWide(parent)), std::string("ERROR"));
    DeleteFileW(file.c_str());

    // A directory link to another folder (a reparse point, as a junction is).
    const std::wstring elsewhere = parent + L"\\elsewhere";
    CHECK(CreateDirectoryW(elsewhere.c_str(), nullptr));
    CHECK(CreateSymbolicLinkW(file.c_str(), elsewhere.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY));
    // Wine 8 makes a Unix link that reports no reparse point, so the refusal is checked only
    // where the system shows the link as one.
    const DWORD link = GetFileAttributesW(file.c_str());
    if (link != INVALID_FILE_ATTRIBUTES && (link & FILE_ATTRIBUTE_REPARSE_POINT))
        CHECK_EQ(cacheDirIn(platform::utf8FromWide(parent)), std::string("ERROR"));
    else
        std::printf("  the directory link shows no reparse point here: its refusal not checked\n");
    RemoveDirectoryW(file.c_str());
    RemoveDirectoryW(elsewhere.c_str());
    RemoveDirectoryW(parent.c_str());

    CHECK_EQ(cacheDirIn(platform::utf8FromWide(temporaryFolder() + L"missing\\deeper")),
             std::string("ERROR"));
    CHECK_EQ(cacheDirIn("\xff\xfe not UTF-8"), std::string("ERROR"));
    CHECK_EQ(cacheDirIn(""), std::string("ERROR"));
}

TEST_MAIN()

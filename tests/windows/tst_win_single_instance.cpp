// The single-instance guard (named event "Global\Tovren"): a second holder is refused, in this
// process and in another one, until the first lets go.

#include <windows.h>

#include <cstring>
#include <string>

#include "check.h"
#include "platform/single_instance.h"

namespace {

// Runs this program again with "--second": its exit code says whether it got the guard.
DWORD secondProcess() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" --second";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return 99;
    WaitForSingleObject(info.hProcess, 30000);
    DWORD code = 98;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
}

}  // namespace

TEST_CASE(secondHolderRefused) {
    auto first = platform::acquireSingleInstanceGuard();
    CHECK(first != nullptr);
    CHECK(platform::acquireSingleInstanceGuard() == nullptr);
    CHECK_EQ(secondProcess(), DWORD(1));  // refused
    first.reset();
    CHECK_EQ(secondProcess(), DWORD(0));  // free again
    auto again = platform::acquireSingleInstanceGuard();
    CHECK(again != nullptr);
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--second") == 0)
        return platform::acquireSingleInstanceGuard() ? 0 : 1;
    return check::runAll(argc, argv);
}

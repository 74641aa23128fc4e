// tundra.dll under Wine, through its imported exports and the host's binding: a small console
// program (xray.exe beside the library) as the core, its configuration on standard input, status
// and stop, failure texts, a stop that wins over a start, the tunnel's answer, and the core
// ending with a host that is killed outright (the job object).

#include <winsock2.h>

#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "check.h"
#include "core_library.h"
#include "tundra.h"
#include "windows/command_line.h"

namespace {

// Every three bytes become 24 bits, cut into four letters of 6 bits. One byte left over gives two
// letters and "==", two give three letters and "=": "{}" (7B 7D) has the 6-bit values 30, 55 and
// 52, which is "e30=". The uint8_t casts keep bytes above 7F from spreading their sign over the
// other bits.
std::string base64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap round for input shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v =
            uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out.push_back(alphabet[(v >> s) & 63]);
    }
    if (i + 1 == bytes.size()) {
        const uint32_t v = uint8_t(bytes[i]) << 16;
        out += std::string{alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8;
        out +=
            std::string{alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// The static initializer calls WSAStartup once per process; later calls return the remembered
// result.
bool winsock() {
    static const bool ready = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

// Binding with sin_port left at 0 lets the system choose a port, and getsockname reads it back.
// The socket is closed before returning so that the core can bind the port; nothing reserves it in
// between.
int freePort() {
    winsock();
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    closesocket(s);
    return ntohs(a.sin_port);
}

bool accepts(int port) {
    winsock();
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    closesocket(s);
    return ok;
}

std::wstring binFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// One start of the fake core, read back from the file it wrote. A pid of 0 means that no record
// was found.
struct Record {
    DWORD pid = 0;
    std::vector<std::string> args;
    std::string input;
};

std::vector<Record> records() {
    std::vector<Record> out;
    const std::wstring dir = binFolder() + L"\\records\\";
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((dir + L"xray.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return out;
    do {
        // The fake core writes to a ".tmp" name and renames it when complete, so skipping those
        // names avoids reading half a record.
        const std::wstring name = found.cFileName;
        if (name.size() > 4 && name.substr(name.size() - 4) == L".tmp")
            continue;
        std::string text;
        if (FILE* in = _wfopen((dir + name).c_str(), L"rb")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
                text.append(buffer, n);
            std::fclose(in);
        }
        Record r;
        // The process id is the part after "xray.": "xray.1234" gives 1234.
        r.pid = static_cast<DWORD>(std::stoul(name.substr(5)));
        // Arguments stand one to a line before "--", and the input follows it unchanged. For
        // "run", "-config" and "stdin:" the separator is at offset 19, the loop starts at 0, 4 and
        // 12 and stops at 19, and the input begins at 22.
        const size_t split = text.find("--\n");
        size_t start = 0;
        while (start < split) {
            const size_t end = text.find('\n', start);
            r.args.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        r.input = text.substr(split + 3);
        out.push_back(r);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return out;
}

void clearRecords() {
    for (const Record& r : records())
        DeleteFileW((binFolder() + L"\\records\\xray." + std::to_wstring(r.pid)).c_str());
}

// Polls 250 times with 20 ms between, about five seconds, and then returns an empty Record. It
// takes the last file the search lists, not the newest, so old records must be cleared before a
// core is started.
Record waitForRecord() {
    for (int i = 0; i < 250; ++i) {
        const auto all = records();
        if (!all.empty())
            return all.back();
        Sleep(20);
    }
    return {};
}

// True once the process has ended (or never existed), waiting up to `ms`.
bool endsWithin(DWORD pid, DWORD ms) {
    // A failed open counts as ended, and so does pid 0; callers that need a live process must rule
    // out 0 first.
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (h == nullptr)
        return true;
    const bool ended = WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

// The processes this one started that still run.
std::vector<DWORD> children() {
    std::vector<DWORD> out;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    // The snapshot may list a process that has ended since, so a wait of 0 ms drops those.
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId() &&
            !endsWithin(entry.th32ProcessID, 0))
            out.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return out;
}

// `fake` is put in as raw JSON and must be a complete value. With port 0 the "inbounds" key is
// left out: config("{\"exit\":23}") gives {"fake":{"exit":23}}.
std::string config(const std::string& fake, int inboundPort = 0) {
    std::string json = "{";
    if (inboundPort != 0)
        json += "\"inbounds\":[{\"protocol\":\"socks\",\"listen\":\"127.0.0.1\",\"port\":" +
                std::to_string(inboundPort) + "}],";
    return json + "\"fake\":" + fake + "}";
}

// The records are deleted after the stops, so that the next case's waitForRecord cannot pick up a
// core of this one.
void cleanup() {
    StopXray();
    StopSingBox();
    StopTun2Socks();
    clearRecords();
}

}  // namespace

TEST_CASE(startStatusStop) {
    TundraLibrary library;  // the host's binding, through tundra.dll's import library
    // The same port is the inbound in the configuration and the one the fake core opens. It opens
    // 600 ms late, so the accepts() check straight after "OK" shows that the start waited for the
    // port.
    const int port = freePort();
    const std::string json =
        config("{\"listen\":" + std::to_string(port) + ",\"listenDelayMs\":600}", port);
    CHECK_EQ(library.coreStatus(), int64_t(0));
    CHECK_EQ(library.startXray(base64(json)), std::string("OK"));
    CHECK(accepts(port));
    CHECK_EQ(library.coreStatus(), int64_t(1));
    CHECK_EQ(TunCoreStatus(), int64_t(0));
    const Record core = waitForRecord();
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    CHECK((core.args == std::vector<std::string>{"run", "-config", "stdin:"}));
    CHECK_EQ(core.input, json);  // handed over on standard input, byte for byte
    CHECK_EQ(library.stopXray(), std::string("OK"));
    CHECK_EQ(library.coreStatus(), int64_t(0));
    // A wait of 0 ms: the process must already be gone when stopXray returns.
    CHECK(endsWithin(core.pid, 0));
    CHECK(children().empty());
    CHECK(!accepts(port));
    CHECK_EQ(library.stopXray(), std::string("OK"));  // nothing runs: still "OK"
    cleanup();
}

TEST_CASE(failureTexts) {
    // With an inbound to wait for: a process start under Wine can take longer than the settle
    // time that counts a core without inbounds as up.
    const std::string ended = StartXray(
        base64(config("{\"say\":\"Failed to start: inbound tag missing\",\"exit\":23}", freePort()))
            .c_str());
    CHECK_EQ(ended, std::string("Xray core ended during start-up (exit code 23): Failed to start: "
                                "inbound tag missing"));
    CHECK_EQ(CoreStatus(), int64_t(0));
    // Plain JSON on purpose: braces are not in the Base64 alphabet.
    CHECK_EQ(std::string(StartXray("{}")), std::string("Xray configuration is not valid Base64"));
    // Only programs beside the library count, and there is no sing-box.exe.
    CHECK_EQ(std::string(StartSingBox(base64("{}").c_str())),
             std::string("sing-box core is not installed on this machine (no sing-box program "
                         "found)"));
    cleanup();
}

TEST_CASE(stopWinsOverAStartThatWaitsForItsPort) {
    const int port = freePort();
    const std::string json =
        base64(config("{\"listen\":" + std::to_string(port) + ",\"listenDelayMs\":1500}", port));
    std::string started;
    std::thread starter([&] { started = StartXray(json.c_str()); });
    // The stop comes at 700 ms, while the core opens its port only 1500 ms after it has read its
    // input, so the start is still waiting.
    Sleep(700);
    CHECK_EQ(std::string(StopXray()), std::string("OK"));
    // `started` is written by the other thread and may be read only after the join.
    starter.join();
    CHECK_EQ(started, std::string("Xray core start was cancelled by a stop request"));
    CHECK_EQ(CoreStatus(), int64_t(0));
    CHECK(children().empty());
    cleanup();
}

TEST_CASE(tunnelAnswers) {
    const std::string refused = StartTun2Socks("Tovren", "127.0.0.1:1080", "10.255.0.2",
                                               "10.255.0.1", "198.18.0.0/15", "1.1.1.1", "", 30);
    CHECK(refused.find("not available on Windows") != std::string::npos);
    CHECK(refused.find("TUNDRA_TUN=off") != std::string::npos);
    CHECK_EQ(TunCoreStatus(), int64_t(0));
    // Set between two calls in one process, so the "OK" below needs the library to look at the
    // variable at each start, not once at load.
    SetEnvironmentVariableW(L"TUNDRA_TUN", L"off");
    CHECK_EQ(std::string(StartTun2Socks("Tovren", "127.0.0.1:1080", "10.255.0.2", "10.255.0.1", "",
                                        "", "", 30)),
             std::string("OK"));
    // A null value removes the variable, so later cases run with the default again.
    SetEnvironmentVariableW(L"TUNDRA_TUN", nullptr);
    CHECK_EQ(std::string(StopTun2Socks()), std::string("OK"));
}

TEST_CASE(commandLineRoundTrip) {
    // The system's own parser must give back each argument. The empty one vanishes unless quoted,
    // and in the quoted "trailing space\" the last backslash must be doubled or it would escape
    // the closing quote and draw in the next argument. The two backslashes in a\\b stand before no
    // quote and must stay two.
    const std::vector<std::wstring> arguments = {L"C:\\Program Files\\Tovren\\xray.exe",
                                                 L"run",
                                                 L"",
                                                 L"two words",
                                                 L"say \"hi\"",
                                                 L"trailing\\",
                                                 L"trailing space\\",
                                                 L"a\\\\b",
                                                 L"a\\\"b",
                                                 L"\x0641\x0627\x0631\x0633\x06CC"};
    int count = 0;
    wchar_t** split = CommandLineToArgvW(tundra::commandLine(arguments).c_str(), &count);
    CHECK(split != nullptr);
    CHECK_EQ(size_t(count), arguments.size());
    // The loop stops at the shorter of the two lists, because a wrong count has only been reported
    // above, not left the case.
    for (int i = 0; split && i < count && size_t(i) < arguments.size(); ++i)
        if (arguments[size_t(i)] != split[i])
            check::fail(__FILE__, __LINE__, "argument " + std::to_string(i) + " changed");
    LocalFree(split);
}

// The test program again, as a host that starts a core and waits to be killed.
TEST_CASE(coreEndsWithAKilledHost) {
    const int port = freePort();
    const std::string json = base64(config("{\"listen\":" + std::to_string(port) + "}", port));
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Base64 is plain ASCII without spaces or quotes, so it can be widened letter by letter and
    // passed unquoted.
    std::wstring line =
        L"\"" + std::wstring(self) + L"\" --host " + std::wstring(json.begin(), json.end());
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CHECK(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
    // Both ends were created inheritable; the host needs only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION host{};
    CHECK(CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                         &host));
    // While this copy of the write end is open, ReadFile could not see the pipe end if the host
    // died without a word.
    CloseHandle(writeEnd);
    std::string said;
    char c = 0;
    DWORD got = 0;
    // Reads up to the line end only, because the host stays alive with the pipe open. Text-mode
    // output may leave a '\r' in `said`, at which stoul simply stops.
    while (ReadFile(readEnd, &c, 1, &got, nullptr) && got == 1 && c != '\n')
        said.push_back(c);
    CloseHandle(readEnd);
    CHECK(said.rfind("OK ", 0) == 0);
    // stoul throws where there is no number, so it runs only after "OK "; otherwise 0 marks the
    // failure.
    const DWORD core =
        said.rfind("OK ", 0) == 0 ? static_cast<DWORD>(std::stoul(said.substr(3))) : 0;
    CHECK(core != 0 && !endsWithin(core, 300));
    CHECK(accepts(port));

    TerminateProcess(host.hProcess, 9);  // no clean-up code of the host runs
    // TerminateProcess returns before the process is gone, so its end is awaited.
    WaitForSingleObject(host.hProcess, 5000);
    CloseHandle(host.hThread);
    CloseHandle(host.hProcess);
    const bool ended = core != 0 && endsWithin(core, 5000);
    CHECK(ended);
    // The core belongs to the killed host, not to this process's library, so a survivor is ended
    // here by its process id.
    if (!ended && core != 0) {
        HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, core);
        TerminateProcess(h, 1);
        CloseHandle(h);
    }
    CHECK(!accepts(port));
    cleanup();
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--host") == 0) {
        // The worker thread has ended by the time the host sleeps, so the core must outlive the
        // thread that started it.
        std::string result;
        // From a worker thread, as the program calls the library.
        std::thread([&] { result = StartXray(argv[2]); }).join();
        const Record core = waitForRecord();
        std::printf(result == "OK" ? "OK %lu\n" : "ERR %lu\n",
                    static_cast<unsigned long>(core.pid));
        // Output to a pipe is buffered and the Sleep below never returns, so without the flush the
        // waiting test would not get the line.
        std::fflush(stdout);
        Sleep(INFINITE);
    }
    // Removes records left by an earlier run. The host branch above never gets here, so it cannot
    // delete the record its parent relies on.
    clearRecords();
    return check::runAll(argc, argv);
}

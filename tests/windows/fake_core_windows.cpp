// Stands in for a proxy core in tundra.dll's tests (built as xray.exe beside the library). It
// reads its standard input to the end, records its arguments and input in "records" beside
// itself, and then behaves as the "fake" object of the JSON it was given says:
//   "say": text        a line on standard error
//   "exit": code       exit at once with that code (after "say")
//   "listen": port     listen on 127.0.0.1:port, after "listenDelayMs"
// and then waits until it is ended.
#include <winsock2.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {

std::wstring ownFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

void record(int argc, char** argv, const std::string& input) {
    const std::wstring dir = ownFolder() + L"\\records";
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring path = dir + L"\\xray." + std::to_wstring(GetCurrentProcessId());
    const std::wstring temporary = path + L".tmp";
    FILE* out = _wfopen(temporary.c_str(), L"wb");
    if (out == nullptr)
        return;
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "%s\n", argv[i]);
    std::fprintf(out, "--\n");
    std::fwrite(input.data(), 1, input.size(), out);
    std::fclose(out);
    MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void listenOn(int port) {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 16) != 0) {
        std::fprintf(stderr, "Failed to start: cannot listen on %d\n", port);
        std::exit(3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdin), _O_BINARY);  // the configuration byte for byte
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    record(argc, argv, input);
    const auto doc = nlohmann::json::parse(input, nullptr, false);
    const auto fake =
        doc.is_object() && doc.contains("fake") ? doc["fake"] : nlohmann::json::object();
    if (fake.contains("say")) {
        std::fprintf(stderr, "%s\n", fake["say"].get<std::string>().c_str());
        std::fflush(stderr);
    }
    if (fake.contains("exit"))
        return fake["exit"].get<int>();
    if (fake.contains("listen")) {
        Sleep(static_cast<DWORD>(fake.value("listenDelayMs", 0)));
        listenOn(fake["listen"].get<int>());
    }
    Sleep(INFINITE);
}

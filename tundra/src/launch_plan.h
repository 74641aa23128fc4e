#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Pure decisions of the library: which program runs, with which arguments and input, and when it
// counts as up. No processes are touched here.
namespace tundra {

// The first executable regular file called `name` in a PATH-style list. Empty and relative
// entries are skipped so that nothing is ever run from the current folder.
std::optional<std::string> findProgram(std::string_view name, std::string_view pathList);

// A host and port that a started program must accept connections on.
struct Endpoint {
    std::string host;  // IPv4 or IPv6 literal
    uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
};

struct Launch {
    std::string program;            // absolute path
    std::vector<std::string> args;  // without the program name
    std::string input;              // written to the program's standard input, then closed
    std::vector<Endpoint> ready;    // ports that must accept connections before "OK"
};

enum class CoreKind { Xray, SingBox };

// "Xray" or "sing-box", for texts.
const char* coreLabel(CoreKind kind);

// Checks a core configuration (Base64 of a JSON object) and plans the core's start with the
// programs found in pathList. On failure gives nullopt and a readable *error.
std::optional<Launch> planCore(CoreKind kind, const char* base64Config, std::string_view pathList,
                               std::string* error);

// The local SOCKS/HTTP inbounds of a parsed configuration; exposed for tests.
std::vector<Endpoint> proxyInbounds(CoreKind kind, std::string_view json);

}  // namespace tundra

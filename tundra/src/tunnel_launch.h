#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How the library starts the tunnel program tundra-tun: where it is, whether it will hold the
// network right it needs, and how to read its answer. Decisions are pure where they can be, so
// they are tested without privileges.
namespace tundra {

// StartTun2Socks' arguments as the host gave them (absent texts are empty).
struct TunnelArguments {
    std::string socksAddress;
    std::string tunAddress;
    std::string tunGateway;
    std::string dns;
    std::string excluded;
    int64_t prefixLength = 0;
};

// TUNDRA_TUN=off: proxy-only mode, no tunnel and no edits to the core's configuration for it.
bool tunnelSwitchedOff();

// tundra-tun in the folder of the library file that holds this code; never looked up on PATH.
std::string tunProgramBesideLibrary();

// What decides whether a started tundra-tun holds CAP_NET_ADMIN.
struct RightFacts {
    bool root = false;             // effective user 0
    bool inBoundingSet = true;     // CAP_NET_ADMIN may still be gained
    bool ambient = false;          // we pass it on to every program we start
    bool noNewPrivileges = false;  // file capabilities are ignored for us and our children
    bool nosuidMount = false;      // ... and for programs on such a file system
    std::optional<std::string> fileCapabilities;  // the raw security.capability attribute
};
RightFacts readRightFacts(const std::string& program);

// "" when tundra-tun will hold the right, else the sentence the user sees (with how to grant it).
std::string networkRightProblem(const RightFacts& facts, const std::string& program);

// What tundra-tun said: ready, failed with a sentence, or nothing decisive yet.
struct TunAnswer {
    bool ready = false;
    std::string error;  // without its "error: " prefix
};
TunAnswer readTunAnswer(const std::vector<std::string>& lines);

}  // namespace tundra

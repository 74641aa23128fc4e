#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// An Xray configuration made ready for the tunnel, and the addresses the tunnel must route around.
//
// Once the tunnel is up, every name look-up of the machine goes through it, the core's own
// included. A core that looks up its server's name for each connection would then wait on
// itself. So before the core starts (and before any route changes), the library looks the server
// names up once and writes the addresses into the core's configuration, keeping the name where
// the server sees it (TLS server name, WebSocket/HTTP host) so the server gets what it got before.
// Those addresses are then routed around the tunnel by tundra-tun.
//
// It also turns on UDP on the core's SOCKS inbounds that do not say otherwise: the tunnel carries
// UDP (DNS first of all) through SOCKS5 UDP ASSOCIATE.
namespace tundra {

using NameResolver = std::function<std::optional<std::string>(const std::string& name)>;

struct TunnelCore {
    std::string config;                // the edited configuration (JSON text)
    std::vector<std::string> servers;  // IP literals of the core's servers, not loopback
};

// `json` must be a JSON object (comments allowed). Names that do not resolve stay as they are.
TunnelCore prepareCoreForTunnel(const std::string& json, const NameResolver& resolve);

// The system's resolver with a time limit; prefers an IPv4 address (IPv6 is blocked while the
// tunnel is up).
std::optional<std::string> resolveName(const std::string& name, std::chrono::milliseconds limit);

// The servers of the core that runs now, for the tunnel started next. A core start marks them
// pending while it looks its names up (beginCoreServers), then publishes them (setCoreServers);
// a tunnel start that sees the core's port answer waits for them until `until`, so it does not
// take the servers of the core being replaced.
void beginCoreServers();
void setCoreServers(std::vector<std::string> servers);
std::vector<std::string> coreServers(std::chrono::steady_clock::time_point until);

}  // namespace tundra

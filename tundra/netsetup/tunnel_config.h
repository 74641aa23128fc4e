#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the tunnel is asked to set up, checked once in one place: libtundra checks the host's
// arguments with it before anything runs, and tundra-tun checks its own command line with it again
// (it may be started by anyone once it holds the network right). Pure code, no system calls but
// address parsing.
namespace tundra::net {

// An address range: family AF_INET or AF_INET6, host bits cleared.
struct Cidr {
    int family = 0;
    uint8_t bytes[16] = {};
    int prefix = 0;
    std::string text() const;  // "10.0.0.0/8"
    bool operator==(const Cidr&) const = default;
};

// One IP literal, either family.
struct Address {
    int family = 0;
    uint8_t bytes[16] = {};
    std::string text() const;
    bool operator==(const Address&) const = default;
};

struct TunnelConfig {
    Address socksHost;  // the core's SOCKS5 inbound
    uint16_t socksPort = 0;
    Address address;  // the device's own IPv4 address
    Address peer;     // the other end of the point-to-point link (the gateway)
    int prefix = 0;   // of the tunnel network
    // The device's MTU. The traffic ends in the engine, never on a wire, so the largest the
    // engine takes is best: at 9000 the kernel and the engine handle six times fewer packets than
    // at 1500 (the tunnel benchmark: about 1.5x the download and 2x the upload speed).
    int mtu = 9000;
    std::vector<Address> dns;     // the machine's DNS servers while the tunnel is up
    std::vector<Cidr> excluded;   // ranges that keep the machine's own routing
    std::vector<Address> bypass;  // the core's servers: never routed into the tunnel
};

// The host's StartTun2Socks arguments 2, 3, 4, 6, 7 and 8. On a fault gives nullopt and a
// sentence for the user in *error (it names the faulty value, cut short).
std::optional<TunnelConfig> parseTunnelRequest(const char* socksAddress, const char* tunAddress,
                                               const char* tunGateway, const char* dnsList,
                                               const char* excludedList, int64_t prefixLength,
                                               std::string* error);

// Comma-separated, as the lists of tundra-tun's command line and commands are written.
std::string joined(const std::vector<std::string>& parts);

// tundra-tun's command line for a checked configuration, and back.
std::vector<std::string> toArguments(const TunnelConfig& config);
std::optional<TunnelConfig> fromArguments(const std::vector<std::string>& args, std::string* error);

// The core's server addresses, comma-separated (as --bypass takes them; empty: none).
std::optional<std::vector<Address>> parseServerList(std::string_view list, std::string* error);

std::optional<Address> parseAddress(std::string_view text);
std::optional<Cidr> parseCidr(std::string_view text);
Cidr hostRange(const Address& address);  // /32 or /128

// The destinations that keep the machine's own routing, each once (the kernel refuses a second
// identical rule): the excluded ranges, the core's servers, and the SOCKS host unless it is on
// this machine.
std::vector<Cidr> waysAround(const TunnelConfig& config);
bool isLoopback(const Address& address);

// "IP:port" or "[IPv6]:port" for texts.
std::string endpointText(const Address& host, uint16_t port);

}  // namespace tundra::net

#pragma once

// The packet engine of tundra-tun: every TCP connection and UDP datagram that arrives on a TUN
// device is carried to the proxy core's SOCKS5 port (TCP through lwIP and CONNECT, UDP through
// UDP ASSOCIATE). Plain C++ and POSIX; it runs on the calling thread until told to stop.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tundra::engine {

// Live figures of a running engine, readable from any thread.
struct Stats {
    std::atomic<int> tcpConnections{0};   // relayed TCP connections not yet cleaned up
    std::atomic<int> udpAssociations{0};  // open UDP associations (one per local address:port)
    std::atomic<int> natEntries{0};       // translated flows, including those lingering after close
    std::atomic<uint64_t> loopRounds{0};  // wake-ups of the event loop (an idle engine sleeps)
};

struct Options {
    std::string socksHost;  // numeric IPv4 or IPv6 of the core's SOCKS5 inbound
    uint16_t socksPort = 0;
    std::string tunAddress;  // the device's own IPv4 address (dotted)
    int mtu = 1500;
    bool carryIpv6 = false;  // false: IPv6 packets are dropped (never leaked)
    // The device was opened with IFF_VNET_HDR: a struct virtio_net_hdr precedes every packet
    // both ways, and packets read may carry a checksum still to be completed (and, with TSO, be
    // TCP segments of up to 64 KiB).
    bool virtioHeader = false;
    int udpIdleSeconds = 60;       // an association without traffic this long is closed
    int socksTimeoutSeconds = 10;  // bound on reaching the SOCKS server and its reply
    Stats* stats = nullptr;        // optional, filled while the engine runs
    // DNS (port 53, UDP and TCP) sent to one of these IPv4 addresses (host order) is carried to
    // `dnsTarget` instead, and the answers come back from the address asked: for machines whose
    // resolver settings the tunnel may not change, so their own nameservers are routed into the
    // tunnel and answered by the tunnel's DNS server.
    // The target may change while the engine runs (the tunnel's DNS servers changed).
    std::vector<uint32_t> dnsCaptured;
    std::shared_ptr<std::atomic<uint32_t>> dnsTarget;
};

// The present DNS target, 0 for none.
uint32_t dnsTargetOf(const Options& options);
// Where a packet to `destination`:`port` is carried: `dnsTarget` for captured DNS, else itself.
uint32_t carriedTo(const Options& options, uint32_t destination, uint16_t port);

// Relays every packet arriving on tunFd (an open, up TUN device in IFF_TUN|IFF_NO_PI mode) until
// stopFd becomes readable or hangs up. Runs on the calling thread. 0 on a clean stop; otherwise
// non-zero with a readable sentence in *error. One engine per process at a time (lwIP is global).
int run(int tunFd, const Options& options, int stopFd, std::string* error);

}  // namespace tundra::engine

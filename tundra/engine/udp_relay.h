#pragma once

// UDP from the device over SOCKS5 UDP ASSOCIATE: one association per local address and port,
// closed after a quiet spell or when the SOCKS server drops its control connection. Answers come
// back to the device as IPv4/UDP packets from the address the relay names.

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "engine.h"
#include "ip_packet.h"
#include "poller.h"
#include "socks_dial.h"

namespace tundra::engine {

class UdpAssociation;

struct LocalEndpoint {
    uint32_t address = 0;
    uint16_t port = 0;
    bool operator==(const LocalEndpoint&) const = default;
};
struct LocalEndpointHash {
    size_t operator()(const LocalEndpoint& e) const {
        return std::hash<uint64_t>()(static_cast<uint64_t>(e.address) << 16 | e.port);
    }
};

class UdpRelay {
public:
    // Bounds that keep a flood of new local ports from eating memory.
    static constexpr size_t kMaxAssociations = 1024;
    static constexpr size_t kMaxQueued = 32;  // datagrams held while an association opens

    UdpRelay(Poller& poller, TunWriter& tun, const SocksServer& socks, const Options& options);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    void onPacket(const ip::Ipv4& packet, const ip::Udp& datagram);
    void tick(int64_t now);
    bool needsTicks() const { return !m_associations.empty(); }
    void collect();
    void stop();

private:
    friend class UdpAssociation;
    void ended(UdpAssociation* association);
    void publish();

    Poller& m_poller;
    TunWriter& m_tun;
    const SocksServer& m_socks;
    const Options& m_options;
    std::unordered_map<LocalEndpoint, UdpAssociation*, LocalEndpointHash> m_associations;
    std::vector<UdpAssociation*> m_graveyard;
    uint16_t m_nextId = 1;
};

}  // namespace tundra::engine

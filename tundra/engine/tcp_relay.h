#pragma once

// TCP from the device, terminated in lwIP behind the address translation and carried over one
// SOCKS5 CONNECT per connection. The client's SYN is held until the SOCKS server has accepted the
// connection, so a refusal reaches the client as a RST to its SYN, as from a closed port.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine.h"
#include "ip_packet.h"
#include "nat_table.h"
#include "poller.h"
#include "socks_dial.h"

struct netif;
struct pbuf;
struct tcp_pcb;

namespace tundra::engine {

class TcpConnection;

class TcpRelay {
public:
    TcpRelay(Poller& poller, TunWriter& tun, const SocksServer& socks, const Options& options);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // Adds lwIP's interface and the listener every translated flow arrives at.
    bool start(std::string* error);
    // Resets every connection and takes the interface away again.
    void stop();

    void onPacket(ip::Ipv4& packet, const ip::Tcp& segment);

    // Ends handshakes that took too long and expires lingering translations.
    void tick(int64_t now);
    // True while connections wait for a deadline, so tick must run about every second.
    bool needsTicks() const { return !m_opening.empty(); }
    // True while lwIP holds TCP state and needs its timers run.
    bool lwipBusy() const;
    // Passes on the client data received in this round of the loop and writes the packet still
    // held for merging; due at the end of every round.
    void flush();
    // Frees the connections that ended since the last call.
    void collect();

    size_t connectionCount() const { return m_connections.size(); }

private:
    friend class TcpConnection;
    friend struct LwipGlue;

    void feed(ip::Ipv4& packet, uint16_t port);
    void emit(pbuf* p);
    void writePending();
    void refuse(const std::vector<uint8_t>& synPacket);
    void ended(TcpConnection* connection);
    void publish();

    Poller& m_poller;
    TunWriter& m_tun;
    const SocksServer& m_socks;
    const Options& m_options;
    NatTable m_nat;
    netif* m_netif = nullptr;
    tcp_pcb* m_listener = nullptr;
    bool m_started = false;
    std::unordered_set<TcpConnection*> m_connections;
    std::unordered_set<TcpConnection*> m_opening;  // not yet relaying: they have a deadline
    std::vector<TcpConnection*> m_graveyard;
    std::vector<TcpConnection*> m_toFlush;  // client data arrived in this round
    std::vector<uint8_t> m_scratch;
    std::vector<uint8_t> m_pending;  // the last packet for the device, open for appending
    bool m_pendingMerged = false;
};

}  // namespace tundra::engine

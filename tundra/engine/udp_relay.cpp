#include "udp_relay.h"

#include "engine.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tundra::engine {

namespace {

constexpr size_t kDatagramBuffer = 65536;
constexpr int kReadsPerWake = 64;

}  // namespace

class UdpAssociation final : public Poller::Handler {
public:
    UdpAssociation(UdpRelay& relay, LocalEndpoint local) : m_relay(relay), m_local(local) {}

    ~UdpAssociation() {
        if (m_control >= 0)
            ::close(m_control);
        if (m_udp >= 0)
            ::close(m_udp);
    }

    bool open(int64_t now) {
        m_lastActive = now;
        m_deadline = now + int64_t{m_relay.m_options.socksTimeoutSeconds} * 1000;
        // The local side's own address is not known to the server: ask for any.
        if (m_dial.start(m_relay.m_socks, socks5::Command::UdpAssociate, socks5::Address{}) ==
            SocksDial::State::Failed)
            return false;
        m_relay.m_poller.add(m_dial.fd(), m_dial.events(), this);
        if (m_dial.state() == SocksDial::State::Ready)
            return ready();
        return true;
    }

    // `asked` is the address the program sent to, when the relay carries it elsewhere (DNS).
    void send(const socks5::Address& target, uint32_t asked, const uint8_t* payload, size_t length,
              int64_t now) {
        m_lastActive = now;
        if (target.port == 53 && target.ipv4HostOrder() == dnsTargetOf(m_relay.m_options))
            m_dnsAsked = asked;
        std::vector<uint8_t> datagram;
        datagram.reserve(length + 22);
        socks5::appendUdpHeader(datagram, target);
        datagram.insert(datagram.end(), payload, payload + length);
        if (m_udp >= 0) {
            ::send(m_udp, datagram.data(), datagram.size(), MSG_NOSIGNAL);
        } else if (m_queue.size() < UdpRelay::kMaxQueued) {
            m_queue.push_back(std::move(datagram));
        }
    }

    void onEvents(uint32_t events) override {
        if (m_ended)
            return;
        if (m_control < 0) {
            const SocksDial::State s = m_dial.advance();
            if (s == SocksDial::State::Failed)
                end();
            else if (s == SocksDial::State::Ready)
                ready();
            else
                m_relay.m_poller.modify(m_dial.fd(), m_dial.events(), this);
            return;
        }
        // The control connection only ever closes; anything it says is ignored.
        uint8_t sink[256];
        const ssize_t n = ::recv(m_control, sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) ||
            (events & (EPOLLHUP | EPOLLERR)))
            end();
    }

    void answer() {
        static uint8_t buffer[kDatagramBuffer];
        for (int i = 0; i < kReadsPerWake && !m_ended; ++i) {
            const ssize_t n = ::recv(m_udp, buffer, sizeof buffer, 0);
            if (n < 0)
                return;
            socks5::Datagram header;
            if (!socks5::parseUdpHeader(buffer, static_cast<size_t>(n), &header) ||
                header.from.kind != socks5::Address::Kind::Ipv4)
                continue;  // an IPv6 or named sender cannot answer an IPv4 packet
            m_lastActive = nowMs();
            uint32_t from = header.from.ipv4HostOrder();
            // A captured look-up is answered from the nameserver the program asked.
            if (m_dnsAsked != 0 && header.from.port == 53 && from == dnsTargetOf(m_relay.m_options))
                from = m_dnsAsked;
            const auto packets = ip::udpPackets(from, header.from.port, m_local.address,
                                                m_local.port, buffer + header.payloadOffset,
                                                static_cast<size_t>(n) - header.payloadOffset,
                                                m_relay.m_options.mtu, m_relay.m_nextId++);
            for (const auto& p : packets)
                m_relay.m_tun.write(p.data(), p.size());
        }
    }

    bool expired(int64_t now) const {
        if (m_udp < 0)
            return m_deadline <= now;
        return now - m_lastActive >= int64_t{m_relay.m_options.udpIdleSeconds} * 1000;
    }

    void end() {
        if (m_ended)
            return;
        m_ended = true;
        if (m_dial.fd() >= 0)
            m_relay.m_poller.remove(m_dial.fd());
        if (m_control >= 0)
            m_relay.m_poller.remove(m_control);
        if (m_udp >= 0)
            m_relay.m_poller.remove(m_udp);
        m_relay.ended(this);
    }

    const LocalEndpoint& local() const { return m_local; }

private:
    // Datagrams from the relay arrive on their own socket.
    struct Answers final : Poller::Handler {
        UdpAssociation* owner;
        explicit Answers(UdpAssociation* o) : owner(o) {}
        void onEvents(uint32_t) override {
            if (!owner->m_ended)
                owner->answer();
        }
    };

    bool ready() {
        m_control = m_dial.take();
        m_relay.m_poller.modify(m_control, EPOLLIN | EPOLLRDHUP, this);
        // A relay at the wildcard address is the SOCKS server's own address.
        sockaddr_storage relay{};
        socklen_t length = 0;
        const socks5::Address& bound = m_dial.bound();
        const sockaddr_storage& server = m_relay.m_socks.address;
        if (bound.kind == socks5::Address::Kind::Ipv4) {
            auto* in = reinterpret_cast<sockaddr_in*>(&relay);
            in->sin_family = AF_INET;
            in->sin_port = htons(bound.port);
            std::memcpy(&in->sin_addr, bound.bytes.data(), 4);
            if (in->sin_addr.s_addr == INADDR_ANY && server.ss_family == AF_INET)
                in->sin_addr = reinterpret_cast<const sockaddr_in*>(&server)->sin_addr;
            length = sizeof(sockaddr_in);
        } else if (bound.kind == socks5::Address::Kind::Ipv6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&relay);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(bound.port);
            std::memcpy(&in6->sin6_addr, bound.bytes.data(), 16);
            if (IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr) && server.ss_family == AF_INET6)
                in6->sin6_addr = reinterpret_cast<const sockaddr_in6*>(&server)->sin6_addr;
            length = sizeof(sockaddr_in6);
        } else {
            end();  // a relay named by a domain would need a look-up through the tunnel
            return false;
        }
        m_udp = ::socket(relay.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_udp < 0 || ::connect(m_udp, reinterpret_cast<sockaddr*>(&relay), length) != 0 ||
            !m_relay.m_poller.add(m_udp, EPOLLIN, &m_answers)) {
            end();
            return false;
        }
        for (const auto& d : m_queue)
            ::send(m_udp, d.data(), d.size(), MSG_NOSIGNAL);
        m_queue.clear();
        return true;
    }

    UdpRelay& m_relay;
    LocalEndpoint m_local;
    SocksDial m_dial;
    int m_control = -1;
    int m_udp = -1;
    Answers m_answers{this};
    std::deque<std::vector<uint8_t>> m_queue;
    int64_t m_lastActive = 0;
    int64_t m_deadline = 0;
    bool m_ended = false;
    uint32_t m_dnsAsked = 0;  // the captured nameserver last asked; 0: the target itself
};

UdpRelay::UdpRelay(Poller& poller, TunWriter& tun, const SocksServer& socks, const Options& options)
    : m_poller(poller), m_tun(tun), m_socks(socks), m_options(options) {}

UdpRelay::~UdpRelay() {
    stop();
    collect();
}

void UdpRelay::onPacket(const ip::Ipv4& packet, const ip::Udp& datagram) {
    const LocalEndpoint local{packet.source, datagram.sourcePort};
    const int64_t now = nowMs();
    auto it = m_associations.find(local);
    UdpAssociation* association = it == m_associations.end() ? nullptr : it->second;
    if (!association) {
        if (m_associations.size() >= kMaxAssociations)
            return;
        association = new UdpAssociation(*this, local);
        m_associations.emplace(local, association);
        publish();
        if (!association->open(now)) {
            association->end();
            return;
        }
    }
    const uint32_t to = carriedTo(m_options, packet.destination, datagram.destinationPort);
    association->send(socks5::Address::ipv4(to, datagram.destinationPort),
                      to == packet.destination ? 0 : packet.destination, datagram.payload,
                      datagram.payloadLength, now);
}

void UdpRelay::ended(UdpAssociation* association) {
    auto it = m_associations.find(association->local());
    if (it != m_associations.end() && it->second == association) {
        m_associations.erase(it);
        m_graveyard.push_back(association);
    }
    publish();
}

void UdpRelay::tick(int64_t now) {
    std::vector<UdpAssociation*> quiet;
    for (auto& [local, association] : m_associations)
        if (association->expired(now))
            quiet.push_back(association);
    for (UdpAssociation* a : quiet)
        a->end();
}

void UdpRelay::collect() {
    for (UdpAssociation* a : m_graveyard)
        delete a;
    m_graveyard.clear();
}

void UdpRelay::stop() {
    std::vector<UdpAssociation*> all;
    for (auto& [local, association] : m_associations)
        all.push_back(association);
    for (UdpAssociation* a : all)
        a->end();
}

void UdpRelay::publish() {
    if (Stats* s = m_options.stats)
        s->udpAssociations.store(static_cast<int>(m_associations.size()));
}

}  // namespace tundra::engine

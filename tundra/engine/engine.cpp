// The engine's loop: packets from the device go to the TCP or UDP relay, sockets and lwIP's
// timers are served in between, all on one thread that sleeps in epoll until something happens.

#include "engine.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include <lwip/timeouts.h>

#include "ip_packet.h"
#include "poller.h"
#include "reassembly.h"
#include "tcp_relay.h"
#include "udp_relay.h"
#include "virtio_header.h"

namespace tundra::engine {

namespace {

std::atomic<bool> g_running{false};

constexpr int kTickMs = 1000;
constexpr int kPacketsPerWake = 256;
constexpr size_t kPacketBuffer = 65536 + sizeof(VirtioHeader);

bool parseSocks(const Options& options, SocksServer* server, std::string* error) {
    server->address = {};
    if (options.socksPort == 0) {
        *error = "the SOCKS port is missing";
        return false;
    }
    auto* in = reinterpret_cast<sockaddr_in*>(&server->address);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&server->address);
    if (::inet_pton(AF_INET, options.socksHost.c_str(), &in->sin_addr) == 1) {
        in->sin_family = AF_INET;
        in->sin_port = htons(options.socksPort);
        server->length = sizeof(sockaddr_in);
        server->text = options.socksHost + ":" + std::to_string(options.socksPort);
    } else if (::inet_pton(AF_INET6, options.socksHost.c_str(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(options.socksPort);
        server->length = sizeof(sockaddr_in6);
        server->text = "[" + options.socksHost + "]:" + std::to_string(options.socksPort);
    } else {
        *error = "the SOCKS address \"" + options.socksHost + "\" is not a numeric IP address";
        return false;
    }
    return true;
}

bool checkOptions(const Options& options, std::string* error) {
    in_addr tun{};
    if (::inet_pton(AF_INET, options.tunAddress.c_str(), &tun) != 1) {
        *error = "the device address \"" + options.tunAddress + "\" is not an IPv4 address";
        return false;
    }
    if (options.mtu < 576 || options.mtu > 65535) {
        *error = "the MTU " + std::to_string(options.mtu) + " is outside 576..65535";
        return false;
    }
    if (options.carryIpv6) {
        *error = "carrying IPv6 is not built; leave it off so IPv6 is dropped";
        return false;
    }
    if (options.udpIdleSeconds <= 0 || options.socksTimeoutSeconds <= 0) {
        *error = "the time-outs must be positive";
        return false;
    }
    return true;
}

// Each connection holds a socket: lift the soft limit on open files to the hard one.
void raiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Every packet lives in a buffer of up to the device's MTU from the heap until the round that
// read it ends; by default the C library hands freed memory at the heap's top back to the system
// as soon as 128 KiB are free, so each busy round grew and shrank the heap again (a system call
// and fresh pages each time). The engine has its process to itself: keep a few MiB.
void keepFreedMemory() {
    ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
    ::mallopt(M_TOP_PAD, 1 << 20);
}

struct Marker final : Poller::Handler {
    bool fired = false;
    uint32_t events = 0;
    void onEvents(uint32_t e) override {
        fired = true;
        events = e;
    }
};

class Loop {
public:
    Loop(int tunFd, int stopFd, const Options& options, const SocksServer& socks)
        : m_tunFd(tunFd),
          m_stopFd(stopFd),
          m_virtioHeader(options.virtioHeader),
          m_stats(options.stats),
          m_tun(tunFd, options.virtioHeader),
          m_tcp(m_poller, m_tun, socks, options),
          m_udp(m_poller, m_tun, socks, options) {}

    int run(std::string* error) {
        if (!m_poller.valid()) {
            *error = std::string("cannot create the event loop: ") + ::strerror(errno);
            return 1;
        }
        const int flags = ::fcntl(m_tunFd, F_GETFL);
        if (flags < 0 || ::fcntl(m_tunFd, F_SETFL, flags | O_NONBLOCK) < 0) {
            *error = std::string("the TUN device cannot be used: ") + ::strerror(errno);
            return 1;
        }
        if (!m_poller.add(m_tunFd, EPOLLIN, &m_device)) {
            *error = std::string("the TUN device cannot be watched: ") + ::strerror(errno);
            return 1;
        }
        if (!m_poller.add(m_stopFd, EPOLLIN, &m_stop)) {
            *error = std::string("the stop signal cannot be watched: ") + ::strerror(errno);
            return 1;
        }
        if (!m_tcp.start(error))
            return 1;

        int result = 0;
        epoll_event events[64];
        int64_t nextTick = nowMs() + kTickMs;
        while (result == 0) {
            const int n = m_poller.wait(events, 64, timeout(nextTick));
            if (m_stats)
                m_stats->loopRounds.fetch_add(1, std::memory_order_relaxed);
            for (int i = 0; i < n; ++i)
                static_cast<Poller::Handler*>(events[i].data.ptr)->onEvents(events[i].events);
            if (m_stop.fired)
                break;
            if (m_device.fired) {
                m_device.fired = false;
                result = readDevice(m_device.events, error);
            }
            sys_check_timeouts();
            const int64_t now = nowMs();
            if (now >= nextTick) {
                m_tcp.tick(now);
                m_udp.tick(now);
                m_fragments.expire(now);
                nextTick = now + kTickMs;
            }
            m_tcp.flush();
            m_tcp.collect();
            m_udp.collect();
        }
        m_udp.stop();
        m_tcp.stop();
        m_udp.collect();
        m_tcp.collect();
        return result;
    }

private:
    // Sleeps until the next lwIP timer only while lwIP holds TCP state, and wakes once a second
    // only while something has a deadline: an idle engine sleeps until a packet comes.
    int timeout(int64_t nextTick) const {
        int wait = -1;
        if (m_tcp.lwipBusy()) {
            const u32_t lwip = sys_timeouts_sleeptime();
            if (lwip != SYS_TIMEOUTS_SLEEPTIME_INFINITE)
                wait = static_cast<int>(std::min<u32_t>(lwip, kTickMs));
        }
        if (m_tcp.needsTicks() || m_udp.needsTicks() || m_fragments.pending() > 0) {
            const int tick = static_cast<int>(std::max<int64_t>(0, nextTick - nowMs()));
            wait = wait < 0 ? tick : std::min(wait, tick);
        }
        return wait;
    }

    int readDevice(uint32_t events, std::string* error) {
        static uint8_t buffer[kPacketBuffer];
        for (int i = 0; i < kPacketsPerWake; ++i) {
            const ssize_t n = ::read(m_tunFd, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    break;
                *error = std::string("reading the TUN device failed: ") + ::strerror(errno);
                return 1;
            }
            if (n == 0)
                break;
            if (!m_virtioHeader) {
                dispatch(buffer, static_cast<size_t>(n));
                continue;
            }
            if (static_cast<size_t>(n) <= sizeof(VirtioHeader))
                continue;
            VirtioHeader header;
            std::memcpy(&header, buffer, sizeof header);
            uint8_t* packet = buffer + sizeof header;
            const size_t size = static_cast<size_t>(n) - sizeof header;
            if ((header.flags & kVirtioNeedsChecksum) &&
                !ip::completeChecksum(packet, size, header.checksumStart, header.checksumOffset))
                continue;
            dispatch(packet, size);
        }
        if (events & (EPOLLHUP | EPOLLERR)) {
            *error = "the TUN device went away";
            return 1;
        }
        return 0;
    }

    void dispatch(uint8_t* data, size_t size) {
        // IPv6 (version 6) and everything that is not TCP or UDP over IPv4 is dropped here,
        // ICMP echo included: nothing leaves the machine outside the tunnel.
        auto packet = ip::parseIpv4(data, size);
        if (!packet)
            return;
        if (packet->fragment) {
            // Only UDP comes fragmented: TCP segments fit the device's MTU by their MSS.
            if (packet->protocol != ip::kUdp)
                return;
            auto whole = m_fragments.add(*packet, nowMs());
            if (!whole)
                return;
            m_reassembled = std::move(*whole);
            auto joined = ip::parseIpv4(m_reassembled.data(), m_reassembled.size());
            if (!joined)
                return;
            if (auto datagram = ip::parseUdp(*joined))
                m_udp.onPacket(*joined, *datagram);
            return;
        }
        if (auto segment = ip::parseTcp(*packet))
            m_tcp.onPacket(*packet, *segment);
        else if (auto datagram = ip::parseUdp(*packet))
            m_udp.onPacket(*packet, *datagram);
    }

    int m_tunFd;
    int m_stopFd;
    bool m_virtioHeader;
    Stats* m_stats;
    Poller m_poller;
    TunWriter m_tun;
    Marker m_device;
    Marker m_stop;
    TcpRelay m_tcp;
    UdpRelay m_udp;
    Reassembly m_fragments;
    std::vector<uint8_t> m_reassembled;
};

}  // namespace

uint32_t dnsTargetOf(const Options& options) {
    return options.dnsTarget ? options.dnsTarget->load(std::memory_order_relaxed) : 0;
}

uint32_t carriedTo(const Options& options, uint32_t destination, uint16_t port) {
    if (port != 53 || options.dnsCaptured.empty())
        return destination;
    const uint32_t target = dnsTargetOf(options);
    if (target != 0 && std::find(options.dnsCaptured.begin(), options.dnsCaptured.end(),
                                 destination) != options.dnsCaptured.end())
        return target;
    return destination;
}

int run(int tunFd, const Options& options, int stopFd, std::string* error) {
    std::string scratch;
    if (!error)
        error = &scratch;
    SocksServer socks;
    if (!parseSocks(options, &socks, error) || !checkOptions(options, error))
        return 2;
    if (tunFd < 0 || stopFd < 0) {
        *error = "the TUN device or the stop signal is not open";
        return 2;
    }
    bool expected = false;
    if (!g_running.compare_exchange_strong(expected, true)) {
        *error = "the engine already runs in this process";
        return 2;
    }
    raiseFileLimit();
    keepFreedMemory();
    int result;
    {
        // Destroyed before the flag drops: everything of this run is gone then.
        auto loop = std::make_unique<Loop>(tunFd, stopFd, options, socks);
        result = loop->run(error);
    }
    if (Stats* s = options.stats) {
        s->tcpConnections.store(0);
        s->udpAssociations.store(0);
    }
    g_running.store(false);
    return result;
}

}  // namespace tundra::engine

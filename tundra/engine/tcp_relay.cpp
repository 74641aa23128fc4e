#include "tcp_relay.h"

#include "engine.h"

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <lwip/init.h>
#include <lwip/ip.h>
#include <lwip/netif.h>
#include <lwip/pbuf.h>
#include <lwip/priv/tcp_priv.h>
#include <lwip/tcp.h>
#include <lwip/timeouts.h>

namespace tundra::engine {

namespace {

// Inside lwIP every flow runs from kInnerClient:<its own port> to kLwipAddress:kListenPort.
// Documentation addresses: they never leave the engine.
constexpr uint32_t kLwipAddress = 0xc6336401;  // 198.51.100.1
constexpr uint32_t kInnerClient = 0xc6336402;  // 198.51.100.2
constexpr uint16_t kListenPort = 1;
constexpr uint16_t kFirstPort = 1024;
constexpr uint16_t kLastPort = 65535;
// lwIP keeps a closed flow in FIN_WAIT for at most 20 s and then TIME_WAIT for 2 MSL (120 s).
constexpr int64_t kQuarantineMs = 180'000;
// A client whose handshake with lwIP does not finish in this time has gone away.
constexpr int64_t kOpeningTimeoutMs = 30'000;
constexpr size_t kReadChunk = 65536;

// The receive window offered to a client. Debian's lwIP is built with a 64 KiB window and a
// window scale of 1, which hold a fast sender back: a client may have only that much
// unacknowledged, and every window update waits for a round of the loop and for the SOCKS socket.
// lwIP checks arriving data against the pcb's window, a 32-bit count, not against its build
// setting, so the engine opens that window itself up to kWindowShift's reach, tells the client a
// larger scale in lwIP's SYN-ACK, and writes the pcb's true window into every segment lwIP sends.
constexpr uint8_t kWindowShift = 3;  // up to 512 KiB per connection

// What the engine lets lwIP hold of data on its way to a client.
constexpr tcpwnd_size_t kSendBuffer = 512 * 1024;

tcpwnd_size_t windowFor(const tcp_pcb* pcb) {
#if LWIP_WND_SCALE
    if (pcb->flags & TF_WND_SCALE)
        return tcpwnd_size_t{0xffff} << kWindowShift;
#endif
    return TCP_WND_MAX(pcb);
}

// tcp_recved() with windowFor() as the ceiling instead of lwIP's TCP_WND.
void openWindow(tcp_pcb* pcb, size_t taken) {
    const tcpwnd_size_t ceiling = windowFor(pcb);
    const size_t wanted = size_t{pcb->rcv_wnd} + taken;
    pcb->rcv_wnd = static_cast<tcpwnd_size_t>(std::min<size_t>(wanted, ceiling));
    if (tcp_update_rcv_ann_wnd(pcb) >= TCP_WND_UPDATE_THRESHOLD) {
        tcp_ack_now(pcb);
        tcp_output(pcb);
    }
}

}  // namespace

struct LwipGlue;

class TcpConnection final : public Poller::Handler {
public:
    enum class State { Dialing, Opening, Relaying, Ended };

    TcpConnection(TcpRelay& relay, const FlowKey& key, std::vector<uint8_t> syn)
        : m_relay(relay), m_key(key), m_syn(std::move(syn)) {}

    ~TcpConnection() {
        if (m_toSocks)
            pbuf_free(m_toSocks);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    State state() const { return m_state; }
    int64_t deadline() const { return m_deadline; }
    void setPort(uint16_t port) { m_port = port; }

    // Starts the SOCKS handshake; false when it failed at once.
    bool dial(int64_t now) {
        m_deadline = now + int64_t{m_relay.m_options.socksTimeoutSeconds} * 1000;
        // Towards the client the flow keeps the address it asked for; lwIP never sees either.
        const auto target = socks5::Address::ipv4(
            carriedTo(m_relay.m_options, m_key.destination, m_key.destinationPort),
            m_key.destinationPort);
        if (m_dial.start(m_relay.m_socks, socks5::Command::Connect, target) ==
            SocksDial::State::Failed)
            return false;
        if (m_dial.state() == SocksDial::State::Ready) {
            m_relay.m_poller.add(m_dial.fd(), 0, this);
            opened(now);
            return true;
        }
        m_relay.m_poller.add(m_dial.fd(), m_dial.events(), this);
        return true;
    }

    // The client sent its SYN again while the SOCKS server is still being asked.
    void holdSyn(std::vector<uint8_t> syn) { m_syn = std::move(syn); }

    // A deadline passed or the client reset a connection that was still being set up.
    void giveUp(bool tellClient) {
        if (tellClient && m_state == State::Dialing)
            m_relay.refuse(m_syn);
        finish(false);
    }

    void onEvents(uint32_t events) override {
        if (m_state == State::Dialing) {
            const SocksDial::State s = m_dial.advance();
            if (s == SocksDial::State::Failed) {
                giveUp(true);
            } else if (s == SocksDial::State::Ready) {
                m_relay.m_poller.modify(m_dial.fd(), 0, this);
                opened(nowMs());
            } else {
                m_relay.m_poller.modify(m_dial.fd(), m_dial.events(), this);
            }
            return;
        }
        if (m_state == State::Opening) {
            // Only a hang-up can be reported before the client's handshake is done.
            if (events & (EPOLLHUP | EPOLLERR))
                finish(false);
            return;
        }
        if (m_state != State::Relaying)
            return;
        if (events & EPOLLOUT)
            flushToSocks();
        if (m_state == State::Relaying && (events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
            readFromSocks();
    }

    // lwIP finished the handshake with the client.
    void attach(tcp_pcb* pcb);

    err_t received(pbuf* p) {
        m_abortedInCallback = false;
        if (!p) {
            m_clientEof = true;
            if (!m_toSocks)
                shutdownSocksWrite();
            finishIfDone();
        } else {
            // Written at the end of the loop's round, so the segments of one round leave in one
            // write instead of one write each.
            if (m_toSocks) {
                pbuf_cat(m_toSocks, p);
            } else {
                m_toSocks = p;
                m_relay.m_toFlush.push_back(this);
            }
        }
        return m_abortedInCallback ? ERR_ABRT : ERR_OK;
    }

    void sent() {
        if (m_readPaused) {
            m_readPaused = false;
            updateEvents();
        }
    }

    // lwIP already freed the pcb (the client reset or stopped answering).
    void lwipFailed() {
        m_pcb = nullptr;
        finish(true);
    }

    // The engine stops: RST on both sides.
    void reset() { finish(true); }

    // Client data goes to the SOCKS server; lwIP's window opens only by what the server took.
    void flushToSocks() {
        if (m_state != State::Relaying)
            return;
        writeToSocks();
    }

private:
    void opened(int64_t now) {
        m_fd = m_dial.take();
        // Still watched with no events, for a hang-up before the client's handshake is done.
        m_watchedForHangUp = true;
        m_state = State::Opening;
        m_deadline = now + kOpeningTimeoutMs;
        // The SOCKS server took the connection: now let lwIP answer the client's SYN.
        auto packet = ip::parseIpv4(m_syn.data(), m_syn.size());
        if (packet) {
            m_clientMss = ip::mss(*packet);
            m_relay.feed(*packet, m_port);
        }
        m_syn.clear();
        m_syn.shrink_to_fit();
    }

    void updateEvents() {
        if (m_fd < 0)
            return;
        uint32_t wanted = 0;
        if (m_toSocks)
            wanted |= EPOLLOUT;
        if (!m_socksEof && !m_readPaused)
            wanted |= EPOLLIN;
        if (m_watchedForHangUp) {
            m_watchedForHangUp = false;
            m_relay.m_poller.remove(m_fd);
        }
        if (wanted == m_events)
            return;
        // epoll reports a hang-up whatever the mask: a socket that is shut both ways while
        // reading waits for lwIP would wake the loop for ever, so it leaves epoll meanwhile.
        if (wanted == 0)
            m_relay.m_poller.remove(m_fd);
        else if (m_events == 0)
            m_relay.m_poller.add(m_fd, wanted, this);
        else
            m_relay.m_poller.modify(m_fd, wanted, this);
        m_events = wanted;
    }

    void shutdownSocksWrite() {
        if (!m_socksWriteShut) {
            m_socksWriteShut = true;
            ::shutdown(m_fd, SHUT_WR);
        }
    }

    void writeToSocks() {
        while (m_toSocks) {
            iovec iov[64];
            int count = 0;
            size_t total = 0;
            for (pbuf* q = m_toSocks; q && count < 64; q = q->next) {
                if (q->len == 0)
                    continue;
                iov[count].iov_base = q->payload;
                iov[count].iov_len = q->len;
                total += q->len;
                ++count;
            }
            if (count == 0) {
                pbuf_free(m_toSocks);
                m_toSocks = nullptr;
                break;
            }
            msghdr msg{};
            msg.msg_iov = iov;
            msg.msg_iovlen = static_cast<size_t>(count);
            const ssize_t n = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    break;
                finish(true);
                return;
            }
            size_t done = static_cast<size_t>(n);
            while (done > 0) {
                const u16_t piece = static_cast<u16_t>(std::min<size_t>(done, 0xffff));
                m_toSocks = pbuf_free_header(m_toSocks, piece);
                done -= piece;
            }
            if (m_pcb)
                openWindow(m_pcb, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < total)
                break;
        }
        if (!m_toSocks && m_clientEof)
            shutdownSocksWrite();
        updateEvents();
        finishIfDone();
    }

    // SOCKS data goes to lwIP only as far as its send buffer has room; reading pauses otherwise.
    void readFromSocks() {
        if (m_socksEof || !m_pcb)
            return;
        size_t room = tcp_sndbuf(m_pcb);
        const int queueRoom = TCP_SND_QUEUELEN - tcp_sndqueuelen(m_pcb) - 1;
        room = queueRoom > 0 ? std::min(room, size_t(queueRoom) * tcp_mss(m_pcb)) : 0;
        if (room == 0) {
            m_readPaused = true;
            updateEvents();
            return;
        }
        static uint8_t buffer[kReadChunk];
        const ssize_t n = ::recv(m_fd, buffer, std::min(room, sizeof buffer), 0);
        if (n > 0) {
            if (tcp_write(m_pcb, buffer, static_cast<u16_t>(n), TCP_WRITE_FLAG_COPY) != ERR_OK) {
                finish(true);  // cannot happen with the room checked above; never drop data
                return;
            }
            tcp_output(m_pcb);
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n < 0) {
            finish(true);
            return;
        }
        m_socksEof = true;
        tcp_shutdown(m_pcb, 0, 1);  // FIN after the data already queued
        updateEvents();
        finishIfDone();
    }

    void finishIfDone() {
        if (m_state == State::Relaying && m_clientEof && m_socksEof && !m_toSocks)
            finish(false);
    }

    void detach() {
        tcp_arg(m_pcb, nullptr);
        tcp_recv(m_pcb, nullptr);
        tcp_sent(m_pcb, nullptr);
        tcp_err(m_pcb, nullptr);
    }

    // Ends the connection: a clean close hands the pcb to lwIP to finish its FIN exchange; a
    // reset aborts it (RST to the client) and resets the SOCKS side too.
    void finish(bool reset) {
        if (m_state == State::Ended)
            return;
        m_state = State::Ended;
        if (m_pcb) {
            detach();
            if (reset || tcp_close(m_pcb) != ERR_OK) {
                tcp_abort(m_pcb);
                m_abortedInCallback = true;
            }
            m_pcb = nullptr;
        }
        if (m_dial.fd() >= 0)
            m_relay.m_poller.remove(m_dial.fd());
        if (m_fd >= 0) {
            m_relay.m_poller.remove(m_fd);
            if (reset) {
                const linger hard{1, 0};
                ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            ::close(m_fd);
            m_fd = -1;
        }
        m_relay.ended(this);
    }

    friend class TcpRelay;

    TcpRelay& m_relay;
    FlowKey m_key;
    std::vector<uint8_t> m_syn;  // the client's SYN, held while dialling
    uint16_t m_port = 0;
    uint16_t m_clientMss = 0;  // from the client's SYN
    State m_state = State::Dialing;
    int64_t m_deadline = 0;
    SocksDial m_dial;
    int m_fd = -1;
    uint32_t m_events = 0;  // 0: not in epoll
    bool m_watchedForHangUp = false;
    tcp_pcb* m_pcb = nullptr;
    pbuf* m_toSocks = nullptr;  // client data the SOCKS server has not taken yet
    bool m_clientEof = false;
    bool m_socksEof = false;
    bool m_socksWriteShut = false;
    bool m_readPaused = false;
    bool m_abortedInCallback = false;
};

struct LwipGlue {
    static err_t netifInit(netif* nif) {
        auto* relay = static_cast<TcpRelay*>(nif->state);
        nif->name[0] = 't';
        nif->name[1] = 'v';
        nif->output = &LwipGlue::output;
        nif->output_ip6 = &LwipGlue::outputIpv6;
        nif->mtu = static_cast<u16_t>(std::clamp(relay->m_options.mtu, 576, 65535));
        nif->flags = 0;
        return ERR_OK;
    }

    // lwIP's answers go back to the client's flow through the relay.
    static err_t output(netif* nif, pbuf* p, const ip4_addr_t*) {
        static_cast<TcpRelay*>(nif->state)->emit(p);
        return ERR_OK;
    }

    static err_t outputIpv6(netif*, pbuf*, const ip6_addr_t*) { return ERR_OK; }

    static err_t accepted(void* arg, tcp_pcb* pcb, err_t err) {
        auto* relay = static_cast<TcpRelay*>(arg);
        if (err != ERR_OK || !pcb)
            return ERR_VAL;
        NatTable::Entry* entry = relay->m_nat.byPort(pcb->remote_port);
        auto* connection = entry ? static_cast<TcpConnection*>(entry->owner) : nullptr;
        if (!connection || connection->state() != TcpConnection::State::Opening) {
            tcp_abort(pcb);
            return ERR_ABRT;
        }
        connection->attach(pcb);
        return ERR_OK;
    }

    static err_t received(void* arg, tcp_pcb* pcb, pbuf* p, err_t) {
        if (!arg) {
            // Not ours any more: take the data so lwIP does not hold it.
            if (p) {
                openWindow(pcb, p->tot_len);
                pbuf_free(p);
            }
            return ERR_OK;
        }
        return static_cast<TcpConnection*>(arg)->received(p);
    }

    static err_t sent(void* arg, tcp_pcb*, u16_t) {
        if (arg)
            static_cast<TcpConnection*>(arg)->sent();
        return ERR_OK;
    }

    static void failed(void* arg, err_t) {
        if (arg)
            static_cast<TcpConnection*>(arg)->lwipFailed();
    }
};

void TcpConnection::attach(tcp_pcb* pcb) {
    m_pcb = pcb;
    m_state = State::Relaying;
    m_relay.m_opening.erase(this);
    tcp_arg(pcb, this);
    tcp_recv(pcb, &LwipGlue::received);
    tcp_sent(pcb, &LwipGlue::sent);
    tcp_err(pcb, &LwipGlue::failed);
    tcp_nagle_disable(pcb);
    // From here on the window grows past lwIP's own as the client's data is passed on.
    openWindow(pcb, windowFor(pcb) - TCP_WND_MAX(pcb));
    // lwIP's segment size and send buffer are build settings as well (1460 bytes, 64 KiB), and
    // per pcb it uses what the pcb says: segments as large as the client takes and the device
    // carries, and a send buffer (and slow-start threshold) as large as the receive window.
    const int deviceMss = std::clamp(m_relay.m_options.mtu, 576, 65535) - 40;
    const int clientMss = m_clientMss != 0 ? m_clientMss : 536;  // the default without the option
    if (const int mss = std::min(deviceMss, clientMss); mss > pcb->mss)
        pcb->mss = static_cast<u16_t>(mss);
#if LWIP_WND_SCALE
    pcb->snd_buf += kSendBuffer - TCP_SND_BUF;
    pcb->ssthresh = std::max<tcpwnd_size_t>(pcb->ssthresh, kSendBuffer);
#endif
    updateEvents();
}

TcpRelay::TcpRelay(Poller& poller, TunWriter& tun, const SocksServer& socks, const Options& options)
    : m_poller(poller),
      m_tun(tun),
      m_socks(socks),
      m_options(options),
      m_nat(kFirstPort, kLastPort, kQuarantineMs) {}

TcpRelay::~TcpRelay() {
    stop();
    collect();
}

bool TcpRelay::start(std::string* error) {
    static std::once_flag once;
    std::call_once(once, [] { lwip_init(); });

    m_netif = new netif{};
    ip4_addr_t address, mask, gateway;
    address.addr = lwip_htonl(kLwipAddress);
    mask.addr = lwip_htonl(0xffffff00);
    gateway.addr = lwip_htonl(kInnerClient);
    if (!netif_add(m_netif, &address, &mask, &gateway, this, &LwipGlue::netifInit, ip_input)) {
        *error = "the TCP stack would not take its interface";
        delete m_netif;
        m_netif = nullptr;
        return false;
    }
    netif_set_default(m_netif);
    netif_set_up(m_netif);
    netif_set_link_up(m_netif);

    tcp_pcb* pcb = tcp_new();
    if (!pcb || tcp_bind(pcb, IP_ADDR_ANY, kListenPort) != ERR_OK) {
        if (pcb)
            tcp_abort(pcb);
        *error = "the TCP stack would not open its listener";
        stop();
        return false;
    }
    m_listener = tcp_listen(pcb);
    if (!m_listener) {
        tcp_abort(pcb);
        *error = "the TCP stack would not open its listener";
        stop();
        return false;
    }
    tcp_arg(m_listener, this);
    tcp_accept(m_listener, &LwipGlue::accepted);
    m_started = true;
    return true;
}

void TcpRelay::stop() {
    // Copy: resetting a connection removes it from the set.
    std::vector<TcpConnection*> live(m_connections.begin(), m_connections.end());
    for (TcpConnection* c : live)
        c->reset();
    // Whatever lwIP still holds (flows closing, TIME_WAIT) belongs to this run only.
    while (tcp_active_pcbs)
        tcp_abort(tcp_active_pcbs);
    while (tcp_tw_pcbs)
        tcp_abort(tcp_tw_pcbs);
    if (m_listener) {
        tcp_close(m_listener);
        m_listener = nullptr;
    }
    if (m_netif) {
        netif_remove(m_netif);
        delete m_netif;
        m_netif = nullptr;
    }
    m_started = false;
    flush();
    publish();
}

bool TcpRelay::lwipBusy() const {
    return tcp_active_pcbs != nullptr || tcp_tw_pcbs != nullptr;
}

void TcpRelay::emit(pbuf* p) {
    m_scratch.resize(p->tot_len);
    pbuf_copy_partial(p, m_scratch.data(), p->tot_len, 0);
    auto packet = ip::parseIpv4(m_scratch.data(), m_scratch.size());
    if (!packet)
        return;
    auto segment = ip::parseTcp(*packet);
    if (!segment || packet->source != kLwipAddress || segment->sourcePort != kListenPort)
        return;
    NatTable::Entry* entry = m_nat.byPort(segment->destinationPort);
    if (!entry)
        return;
    if (segment->flags & ip::kSyn) {
        // lwIP's own MSS is fixed at build time; the client may send as much as the device takes.
        ip::setMss(*packet, static_cast<uint16_t>(std::min(m_options.mtu, 65535) - 40));
#if LWIP_WND_SCALE
        if (ip::setWindowScale(*packet, kWindowShift))
            entry->windowScaled = true;
    } else if (entry->windowScaled) {
        auto* connection = static_cast<TcpConnection*>(entry->owner);
        const tcp_pcb* pcb = connection ? connection->m_pcb : nullptr;
        // A flow that has ended no longer grows its window: lwIP's own figure, rescaled.
        const uint32_t bytes =
            pcb ? pcb->rcv_ann_wnd : uint32_t{ip::window(*packet)} << TCP_RCV_SCALE;
        ip::setWindow(*packet,
                      static_cast<uint16_t>(std::min<uint32_t>(bytes >> kWindowShift, 0xffff)));
#endif
    }
    ip::rewriteTcp(*packet, entry->key.destination, entry->key.destinationPort, entry->key.source,
                   entry->key.sourcePort);
    m_scratch.resize(packet->length);
    // lwIP sends in segments of its fixed MSS; consecutive ones of a flow leave as one packet as
    // large as the device allows, which saves the kernel most of its per-packet work.
    if (!m_pending.empty() && ip::appendSegment(m_pending, m_scratch.data(), m_scratch.size(),
                                                static_cast<size_t>(m_options.mtu))) {
        m_pendingMerged = true;
        return;
    }
    // A bare ACK that a later one of the same round supersedes is not worth a packet.
    if (!m_pending.empty() && ip::supersedesAck(m_pending, m_scratch.data(), m_scratch.size())) {
        m_pending.swap(m_scratch);
        return;
    }
    writePending();
    m_pending.swap(m_scratch);
}

void TcpRelay::flush() {
    std::vector<TcpConnection*> due;
    due.swap(m_toFlush);
    for (TcpConnection* c : due)
        c->flushToSocks();
    writePending();
}

void TcpRelay::writePending() {
    if (m_pending.empty())
        return;
    if (m_pendingMerged)
        ip::recomputeChecksums(m_pending.data(), m_pending.size());
    m_tun.write(m_pending.data(), m_pending.size());
    m_pending.clear();
    m_pendingMerged = false;
}

void TcpRelay::feed(ip::Ipv4& packet, uint16_t port) {
    ip::rewriteTcp(packet, kInnerClient, port, kLwipAddress, kListenPort);
    pbuf* p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(packet.length), PBUF_RAM);
    if (!p)
        return;
    std::memcpy(p->payload, packet.data, packet.length);
    if (m_netif->input(p, m_netif) != ERR_OK)
        pbuf_free(p);
}

void TcpRelay::refuse(const std::vector<uint8_t>& synPacket) {
    std::vector<uint8_t> copy = synPacket;
    auto packet = ip::parseIpv4(copy.data(), copy.size());
    if (!packet)
        return;
    auto segment = ip::parseTcp(*packet);
    if (!segment)
        return;
    const auto reset = ip::tcpResetFor(*packet, *segment);
    m_tun.write(reset.data(), reset.size());
}

void TcpRelay::onPacket(ip::Ipv4& packet, const ip::Tcp& segment) {
    if (!m_started)
        return;
    const FlowKey key{packet.source, packet.destination, segment.sourcePort,
                      segment.destinationPort};
    const bool opening = (segment.flags & (ip::kSyn | ip::kAck | ip::kRst)) == ip::kSyn;
    NatTable::Entry* entry = m_nat.find(key);
    if (entry && entry->owner) {
        auto* connection = static_cast<TcpConnection*>(entry->owner);
        if (connection->state() == TcpConnection::State::Dialing) {
            if (segment.flags & ip::kRst)
                connection->giveUp(false);
            else if (opening)
                connection->holdSyn(std::vector<uint8_t>(packet.data, packet.data + packet.length));
            return;
        }
        const bool reset = segment.flags & ip::kRst;
        feed(packet, entry->port);
        // lwIP drops a half-open flow on a RST without telling anyone; end ours with it.
        if (reset && connection->state() == TcpConnection::State::Opening)
            connection->giveUp(false);
        return;
    }
    if (entry) {
        if (!opening) {
            feed(packet, entry->port);  // lwIP finishes what it still holds of this flow
            return;
        }
        m_nat.retire(entry->port);  // the client reuses the addresses for a new connection
    }
    if (segment.flags & ip::kRst)
        return;
    if (!opening) {
        // A segment of a connection nobody knows (the engine restarted): reset it.
        const auto reset = ip::tcpResetFor(packet, segment);
        m_tun.write(reset.data(), reset.size());
        return;
    }

    std::vector<uint8_t> syn(packet.data, packet.data + packet.length);
    auto* connection = new TcpConnection(*this, key, syn);
    entry = m_nat.add(key, connection, nowMs());
    if (!entry) {
        delete connection;
        refuse(syn);  // every translation port is taken
        return;
    }
    connection->setPort(entry->port);
    m_connections.insert(connection);
    m_opening.insert(connection);
    publish();
    if (!connection->dial(nowMs()))
        connection->giveUp(true);
}

void TcpRelay::ended(TcpConnection* connection) {
    m_nat.release(connection->m_port, nowMs());
    m_opening.erase(connection);
    if (m_connections.erase(connection))
        m_graveyard.push_back(connection);
    publish();
}

void TcpRelay::tick(int64_t now) {
    std::vector<TcpConnection*> late;
    for (TcpConnection* c : m_opening)
        if (c->deadline() <= now)
            late.push_back(c);
    for (TcpConnection* c : late)
        c->giveUp(true);
    m_nat.expire(now);
    publish();
}

void TcpRelay::collect() {
    if (!m_graveyard.empty())
        std::erase_if(m_toFlush,
                      [](TcpConnection* c) { return c->state() == TcpConnection::State::Ended; });
    for (TcpConnection* c : m_graveyard)
        delete c;
    m_graveyard.clear();
}

void TcpRelay::publish() {
    if (Stats* s = m_options.stats) {
        s->tcpConnections.store(static_cast<int>(m_connections.size()));
        s->natEntries.store(static_cast<int>(m_nat.size()));
    }
}

}  // namespace tundra::engine

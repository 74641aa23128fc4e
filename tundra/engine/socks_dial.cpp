/*
 * Runs the client side of a SOCKS5 handshake on a non-blocking socket, as a state machine driven
 * by epoll readiness. start() opens the socket and queues the greeting. After that the caller
 * waits for events() and calls advance(), which sends what is queued, reads one message and moves
 * from the method choice to the reply. On Ready, take() passes the socket on; until then the
 * object owns and closes it.
 */
#include "socks_dial.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace tundra::engine {

SocksDial::~SocksDial() {
    if (m_fd >= 0)
        ::close(m_fd);
}

int SocksDial::take() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

SocksDial::State SocksDial::fail(std::string text) {
    m_error = std::move(text);
    m_state = State::Failed;
    return m_state;
}

SocksDial::State SocksDial::start(const SocksServer& server, socks5::Command command,
                                  const socks5::Address& target) {
    // Only the pointer is kept, for later error texts, so the server object must outlive the
    // handshake.
    m_server = &server;
    m_command = command;
    m_target = target;
    m_fd = ::socket(server.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return fail(std::string("cannot open a socket for the SOCKS server: ") + ::strerror(errno));
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_out = socks5::greeting();
    m_sent = 0;
    m_want = 2;
    m_step = Step::Method;
    // A connect that completes at once gets no Connecting phase, so the greeting goes out within
    // this call.
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&server.address), server.length) == 0) {
        m_state = State::Talking;
        return advance();
    }
    if (errno != EINPROGRESS)
        return fail("cannot reach the SOCKS server at " + server.text + ": " + ::strerror(errno));
    m_state = State::Connecting;
    return m_state;
}

uint32_t SocksDial::events() const {
    // Unsent bytes come first: the server answers only after it has the whole message, so waiting
    // for input would stall.
    if (m_state == State::Connecting || m_sent < m_out.size())
        return EPOLLOUT;
    return EPOLLIN;
}

bool SocksDial::flush() {
    while (m_sent < m_out.size()) {
        const ssize_t n = ::send(m_fd, m_out.data() + m_sent, m_out.size() - m_sent, MSG_NOSIGNAL);
        if (n > 0) {
            m_sent += static_cast<size_t>(n);
            continue;
        }
        // A full socket buffer is no failure; m_sent keeps the position and the next advance()
        // resumes there.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        fail("the SOCKS server at " + m_server->text +
             " closed the connection: " + ::strerror(errno));
        return false;
    }
    return true;
}

SocksDial::State SocksDial::advance() {
    if (m_state == State::Connecting) {
        int error = 0;
        // Writability only says the connect attempt is over; SO_ERROR tells whether it succeeded.
        socklen_t length = sizeof error;
        ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
            return fail("cannot reach the SOCKS server at " + m_server->text + ": " +
                        ::strerror(error));
        m_state = State::Talking;
    }
    while (m_state == State::Talking) {
        if (!flush())
            return m_state;
        if (m_sent < m_out.size())
            return m_state;  // wait for room
        // Read no further than the message in hand needs.
        const size_t have = m_in.size();
        m_in.resize(m_want);
        const ssize_t n = ::recv(m_fd, m_in.data() + have, m_want - have, 0);
        if (n <= 0) {
            // Drops the unfilled tail, so bytes from earlier partial reads survive until the next
            // call.
            m_in.resize(have);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return m_state;
            return fail("the SOCKS server at " + m_server->text +
                        " closed the connection during the handshake");
        }
        m_in.resize(have + static_cast<size_t>(n));
        if (m_in.size() < m_want)
            continue;
        if (m_step == Step::Method) {
            std::string error;
            if (socks5::parseMethodChoice(m_in.data(), m_in.size(), &error) ==
                socks5::Status::Failed)
                return fail(error);
            m_in.clear();
            m_out = socks5::request(m_command, m_target);
            m_sent = 0;
            m_step = Step::Reply;
            m_want = 4;
            continue;
        }
        const socks5::Reply reply = socks5::parseReply(m_in.data(), m_in.size());
        if (reply.status == socks5::Status::Failed)
            return fail(reply.error);
        if (reply.status == socks5::Status::Done) {
            m_bound = reply.bound;
            m_state = State::Ready;
            return m_state;
        }
        // The target must grow, or the next recv would ask for zero bytes and its 0 would pass for
        // a closed connection.
        if (reply.needed <= m_in.size())
            return fail("the SOCKS server's reply cannot be read");
        // Counts from the reply's start: with 4 bytes held and 10 needed, the next recv asks for
        // 6.
        m_want = reply.needed;
    }
    return m_state;
}

}  // namespace tundra::engine

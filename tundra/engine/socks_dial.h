#pragma once

// One non-blocking SOCKS5 handshake: connect to the server, greet without authentication, send
// the command and read exactly the reply, so nothing the server sends afterwards is consumed.

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

#include "socks5.h"

namespace tundra::engine {

struct SocksServer {
    sockaddr_storage address{};
    socklen_t length = 0;
    std::string text;  // for messages
};

class SocksDial {
public:
    enum class State { Idle, Connecting, Talking, Ready, Failed };

    SocksDial() = default;
    ~SocksDial();
    SocksDial(const SocksDial&) = delete;
    SocksDial& operator=(const SocksDial&) = delete;

    // Opens the socket and starts connecting; Failed when not even that works.
    State start(const SocksServer& server, socks5::Command command, const socks5::Address& target);
    // Moves the handshake on after the socket became ready.
    State advance();
    // The epoll events the handshake waits for now.
    uint32_t events() const;

    State state() const { return m_state; }
    int fd() const { return m_fd; }
    // Hands the connected socket over; the dial forgets it.
    int take();
    const socks5::Address& bound() const { return m_bound; }
    const std::string& error() const { return m_error; }

private:
    State fail(std::string text);
    bool flush();  // false on a hard error

    int m_fd = -1;
    State m_state = State::Idle;
    enum class Step { Method, Reply } m_step = Step::Method;
    const SocksServer* m_server = nullptr;
    socks5::Command m_command = socks5::Command::Connect;
    socks5::Address m_target;
    std::vector<uint8_t> m_out;
    size_t m_sent = 0;
    std::vector<uint8_t> m_in;
    size_t m_want = 0;
    socks5::Address m_bound;
    std::string m_error;
};

}  // namespace tundra::engine

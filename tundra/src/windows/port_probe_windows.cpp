// Windows: the port probe through Winsock.

#include "../port_probe.h"
#include "../socket_address.h"

namespace tundra {

namespace {

bool winsockReady() {
    // Started once for the life of the process; never cleaned up, as calls may come late.
    static const bool ready = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

}  // namespace

bool accepts(const Endpoint& endpoint) {
    if (!winsockReady())
        return false;
    sockaddr_storage address;
    const int length = socketAddress(endpoint, address);
    if (length == 0)
        return false;
    const SOCKET s = WSASocketW(address.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return false;
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), length) == 0;
    if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval wait{0, 200 * 1000};
        ok = select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(s, &writable);
    }
    closesocket(s);
    return ok;
}

}  // namespace tundra

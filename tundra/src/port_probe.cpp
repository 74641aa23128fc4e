/*
 * Tests whether a TCP port answers by opening a non-blocking connection and closing it at once,
 * without sending data.
 */
#include "port_probe.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "socket_address.h"

namespace tundra {

bool accepts(const Endpoint& endpoint) {
    sockaddr_storage address;
    const int length = socketAddress(endpoint, address);
    if (length == 0)
        return false;
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool ok =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), static_cast<socklen_t>(length)) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        // A refused connection also wakes poll, so SO_ERROR must tell success from failure. A
        // timeout leaves ok false.
        if (::poll(&p, 1, 200) == 1) {
            int error = 0;
            socklen_t size = sizeof error;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace tundra

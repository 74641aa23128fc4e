#pragma once

// An endpoint as a socket address, for the port probes of both systems.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "launch_plan.h"

namespace tundra {

// Fills `address` from the endpoint's numeric IPv4 or IPv6 host and gives its length; 0 when
// the host is not an address.
inline int socketAddress(const Endpoint& endpoint, sockaddr_storage& address) {
    address = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, endpoint.host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(endpoint.port);
        return static_cast<int>(sizeof *v4);
    }
    if (inet_pton(AF_INET6, endpoint.host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(endpoint.port);
        return static_cast<int>(sizeof *v6);
    }
    return 0;
}

}  // namespace tundra

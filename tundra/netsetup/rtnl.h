#pragma once

#include <cstdint>
#include <string>

#include "tunnel_config.h"

struct mnl_socket;
struct nlmsghdr;

// The few rtnetlink requests the tunnel makes, over one libmnl socket. Every call answers 0 or a
// negative errno, so callers can tell "already gone" (undo) from a real fault.
namespace tundra::net {

// A policy rule of ours. `priority` keeps ours apart from everybody else's.
struct RuleSpec {
    enum class Action {
        Main,            // lookup main
        MainNotDefault,  // lookup main, but ignore its default routes (suppress_prefixlength 0)
        Table,           // lookup `table`
    };
    int family = 0;
    uint32_t priority = 0;
    Action action = Action::Main;
    uint32_t table = 0;
    bool hasDestination = false;
    Cidr destination;
    // Only this transport protocol (IPPROTO_UDP, IPPROTO_TCP) and destination port; 0: any.
    uint8_t protocol = 0;
    uint16_t port = 0;
    // Matches only packets of sockets carrying this mark (SO_MARK); 0: any packet.
    uint32_t fwmark = 0;
};

// A default route in a table of ours: into the device, or a refusal.
struct RouteSpec {
    enum class Kind { ViaDevice, Unreachable };
    int family = 0;
    uint32_t table = 0;
    Kind kind = Kind::ViaDevice;
    int device = 0;   // ViaDevice
    Address gateway;  // ViaDevice, on the device's link
};

class Rtnl {
public:
    Rtnl();
    ~Rtnl();
    Rtnl(const Rtnl&) = delete;
    Rtnl& operator=(const Rtnl&) = delete;

    // 0 when the socket is open, else -errno.
    int status() const { return m_status; }

    // Index of the device `name` and its kind ("tun", "dummy"; empty for plain devices), or
    // -ENODEV when there is none.
    int findLink(const std::string& name, int* index, std::string* kind);
    int setLink(int index, int mtu, bool up);
    int deleteLink(int index);
    // local/prefix with `peer` as the other end of the point-to-point link.
    int addAddress(int index, const Address& local, const Address& peer, int prefix);
    int rule(bool add, const RuleSpec& spec);
    int route(bool add, const RouteSpec& spec);

private:
    // Sends one request and reads until its acknowledgement; answers go to `onAnswer`.
    int request(void* header, int (*onAnswer)(const nlmsghdr*, void*) = nullptr,
                void* data = nullptr);

    mnl_socket* m_socket = nullptr;
    int m_status = 0;
    uint32_t m_portId = 0;
    uint32_t m_sequence = 0;
    std::string m_scratch;
};

}  // namespace tundra::net

/*
 * Builds rtnetlink messages on the stack and exchanges them with the kernel over one libmnl
 * socket, to look up links and change links, addresses, policy rules and routes. The constructor
 * keeps a failure to open or bind in m_status, and request() returns it before touching the
 * socket, so calls on a failed object answer with that errno. Operations start a message with
 * startRequest(), append attributes and hand it to request(), which numbers it, sends it and waits
 * for the acknowledgement. Calls share m_sequence and the buffer m_scratch without a lock, so
 * concurrent calls on one object would mix up their answers.
 */
#include "rtnl.h"

#include <libmnl/libmnl.h>
#include <linux/fib_rules.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tundra::net {

namespace {

// Filled by the callbacks below while findLink() waits. An index still 0 afterwards means that no
// link message came.
struct LinkAnswer {
    int index = 0;
    std::string kind;
};

int parseLinkInfo(const nlattr* attr, void* data) {
    if (mnl_attr_get_type(attr) == IFLA_INFO_KIND && mnl_attr_validate(attr, MNL_TYPE_STRING) >= 0)
        static_cast<LinkAnswer*>(data)->kind = mnl_attr_get_str(attr);
    return MNL_CB_OK;
}

// The kind sits one level down, as IFLA_INFO_KIND inside the nested IFLA_LINKINFO, hence the
// second walk. Returning MNL_CB_OK keeps the walk going past attributes that are of no interest.
int parseLinkAttr(const nlattr* attr, void* data) {
    if (mnl_attr_get_type(attr) == IFLA_LINKINFO && mnl_attr_validate(attr, MNL_TYPE_NESTED) >= 0)
        mnl_attr_parse_nested(attr, parseLinkInfo, data);
    return MNL_CB_OK;
}

int onLink(const nlmsghdr* header, void* data) {
    if (header->nlmsg_type != RTM_NEWLINK)
        return MNL_CB_OK;
    const auto* info = static_cast<const ifinfomsg*>(mnl_nlmsg_get_payload(header));
    static_cast<LinkAnswer*>(data)->index = info->ifi_index;
    // The attributes start after the ifinfomsg, so its size is the offset to parse from.
    mnl_attr_parse(header, sizeof *info, parseLinkAttr, data);
    return MNL_CB_OK;
}

// A request of `type` in `buffer` with its family header T, zeroed.
template <typename T>
T* startRequest(char* buffer, uint16_t type, uint16_t flags, nlmsghdr** header) {
    *header = mnl_nlmsg_put_header(buffer);
    (*header)->nlmsg_type = type;
    (*header)->nlmsg_flags = flags;
    // libmnl zeroes this space and adds it to nlmsg_len. It has to be reserved before any
    // attribute, because attributes are appended at the current end of the message.
    return static_cast<T*>(mnl_nlmsg_put_extra_header(*header, sizeof(T)));
}

// The family decides how many bytes go out: 4 for AF_INET, 16 for any other value, so callers must
// pass an address whose family is set.
void putAddress(nlmsghdr* header, uint16_t type, const Address& a) {
    mnl_attr_put(header, type, a.family == AF_INET ? 4 : 16, a.bytes);
}

}  // namespace

Rtnl::Rtnl() {
    m_socket = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
    if (m_socket == nullptr || mnl_socket_bind(m_socket, 0, MNL_SOCKET_AUTOPID) < 0) {
        m_status = -errno;
        return;
    }
    m_portId = mnl_socket_get_portid(m_socket);
    // Only a starting point: request() raises it before each send, so consecutive requests carry
    // different numbers.
    m_sequence = static_cast<uint32_t>(::getpid());
    m_scratch.resize(MNL_SOCKET_BUFFER_SIZE);
}

Rtnl::~Rtnl() {
    // The socket also exists when only the bind failed, so the test is on the pointer and not on
    // m_status.
    if (m_socket != nullptr)
        mnl_socket_close(m_socket);
}

int Rtnl::request(void* raw, int (*onAnswer)(const nlmsghdr*, void*), void* data) {
    if (m_status != 0)
        return m_status;
    auto* header = static_cast<nlmsghdr*>(raw);
    // NLM_F_ACK makes the kernel confirm success too. Without it a successful change would bring
    // no answer and the loop below would block.
    header->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
    header->nlmsg_seq = ++m_sequence;
    if (mnl_socket_sendto(m_socket, header, header->nlmsg_len) < 0)
        return -errno;
    // A link reply and the acknowledgement may arrive in separate datagrams, so reading goes on
    // until libmnl reports an end or an error.
    while (true) {
        const ssize_t n = mnl_socket_recvfrom(m_socket, m_scratch.data(), m_scratch.size());
        if (n < 0)
            return -errno;
        // libmnl compares sequence number and port with this request. A kernel refusal arrives as
        // an error message, which it turns into MNL_CB_ERROR with errno set.
        const int r = mnl_cb_run(m_scratch.data(), n, header->nlmsg_seq, m_portId, onAnswer, data);
        if (r == MNL_CB_ERROR)
            return errno != 0 ? -errno : -EIO;
        // An acknowledgement with error code 0 ends the run as MNL_CB_STOP.
        if (r == MNL_CB_STOP)
            return 0;
    }
}

int Rtnl::findLink(const std::string& name, int* index, std::string* kind) {
    // IFNAMSIZ counts the final zero, so a name has at most 15 characters.
    if (name.empty() || name.size() >= IFNAMSIZ)
        return -EINVAL;
    char buffer[MNL_SOCKET_BUFFER_SIZE];
    nlmsghdr* header = nullptr;
    auto* info = startRequest<ifinfomsg>(buffer, RTM_GETLINK, 0, &header);
    info->ifi_family = AF_UNSPEC;
    mnl_attr_put_strz(header, IFLA_IFNAME, name.c_str());
    LinkAnswer answer;
    const int r = request(header, onLink, &answer);
    if (r != 0)
        return r;
    if (answer.index <= 0)
        return -ENODEV;
    *index = answer.index;
    *kind = answer.kind;
    return 0;
}

int Rtnl::setLink(int index, int mtu, bool up) {
    char buffer[MNL_SOCKET_BUFFER_SIZE];
    nlmsghdr* header = nullptr;
    auto* info = startRequest<ifinfomsg>(buffer, RTM_NEWLINK, 0, &header);
    info->ifi_family = AF_UNSPEC;
    info->ifi_index = index;
    // ifi_change is the mask of flags to alter: only IFF_UP is touched and the link's other flags
    // stay. The up state is therefore set on every call, also when the caller is after the MTU; an
    // mtu of 0 or less leaves the MTU alone.
    info->ifi_change = IFF_UP;
    info->ifi_flags = up ? IFF_UP : 0;
    if (mtu > 0)
        mnl_attr_put_u32(header, IFLA_MTU, static_cast<uint32_t>(mtu));
    return request(header);
}

int Rtnl::deleteLink(int index) {
    char buffer[MNL_SOCKET_BUFFER_SIZE];
    nlmsghdr* header = nullptr;
    auto* info = startRequest<ifinfomsg>(buffer, RTM_DELLINK, 0, &header);
    info->ifi_family = AF_UNSPEC;
    info->ifi_index = index;
    return request(header);
}

int Rtnl::addAddress(int index, const Address& local, const Address& peer, int prefix) {
    char buffer[MNL_SOCKET_BUFFER_SIZE];
    nlmsghdr* header = nullptr;
    // With NLM_F_EXCL an address that is already there gives -EEXIST instead of passing as
    // success.
    auto* info = startRequest<ifaddrmsg>(buffer, RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL, &header);
    info->ifa_family = static_cast<uint8_t>(local.family);
    info->ifa_prefixlen = static_cast<uint8_t>(prefix);
    info->ifa_scope = RT_SCOPE_UNIVERSE;
    info->ifa_index = static_cast<uint32_t>(index);
    // On a point-to-point link IFA_LOCAL is our own end and IFA_ADDRESS the other one; swapping
    // them would give the device the peer's address.
    putAddress(header, IFA_LOCAL, local);
    putAddress(header, IFA_ADDRESS, peer);
    return request(header);
}

int Rtnl::rule(bool add, const RuleSpec& spec) {
    char buffer[MNL_SOCKET_BUFFER_SIZE];
    nlmsghdr* header = nullptr;
    auto* rule = startRequest<fib_rule_hdr>(buffer, add ? RTM_NEWRULE : RTM_DELRULE,
                                            add ? NLM_F_CREATE | NLM_F_EXCL : 0, &header);
    rule->family = static_cast<uint8_t>(spec.family);
    rule->action = FR_ACT_TO_TBL;
    const uint32_t table = spec.action == RuleSpec::Action::Table ? spec.table : RT_TABLE_MAIN;
    // The header field has 8 bits. Table 254 fits and is written twice; table 1000 leaves
    // RT_TABLE_UNSPEC here and travels only in the 32-bit FRA_TABLE.
    rule->table = table < 256 ? static_cast<uint8_t>(table) : uint8_t{RT_TABLE_UNSPEC};
    mnl_attr_put_u32(header, FRA_TABLE, table);
    mnl_attr_put_u32(header, FRA_PRIORITY, spec.priority);
    if (spec.action == RuleSpec::Action::MainNotDefault)
        mnl_attr_put_u32(header, FRA_SUPPRESS_PREFIXLEN, 0);
    if (spec.hasDestination) {
        rule->dst_len = static_cast<uint8_t>(spec.destination.prefix);
        mnl_attr_put(header, FRA_DST, spec.family == AF_INET ? 4 : 16, spec.destination.bytes);
    }
    if (spec.protocol != 0)
        mnl_attr_put_u8(header, FRA_IP_PROTO, spec.protocol);
    if (spec.port != 0) {
        // The kernel takes a range, so a single port is one with equal ends: 53 becomes 53 to 53,
        // in host byte order.
        const fib_rule_port_range ports{spec.port, spec.port};
        mnl_attr_put(header, FRA_DPORT_RANGE, sizeof ports, &ports);
    }
    if (spec.fwmark != 0) {
        // The full mask compares all 32 bits, so a packet matches only when its mark equals fwmark
        // exactly.
        mnl_attr_put_u32(header, FRA_FWMARK, spec.fwmark);
        mnl_attr_put_u32(header, FRA_FWMASK, 0xffffffff);
    }
    return request(header);
}

int Rtnl::route(bool add, const RouteSpec& spec) {
    char buffer[MNL_SOCKET_BUFFER_SIZE];
    nlmsghdr* header = nullptr;
    auto* route = startRequest<rtmsg>(buffer, add ? RTM_NEWROUTE : RTM_DELROUTE,
                                      add ? NLM_F_CREATE | NLM_F_EXCL : 0, &header);
    route->rtm_family = static_cast<uint8_t>(spec.family);
    // A destination length of 0 with no RTA_DST makes this the default route of the table.
    route->rtm_dst_len = 0;
    route->rtm_table =
        spec.table < 256 ? static_cast<uint8_t>(spec.table) : uint8_t{RT_TABLE_UNSPEC};
    route->rtm_protocol = RTPROT_STATIC;
    if (spec.kind == RouteSpec::Kind::Unreachable) {
        route->rtm_type = RTN_UNREACHABLE;
        route->rtm_scope = RT_SCOPE_UNIVERSE;
    } else {
        route->rtm_type = RTN_UNICAST;
        route->rtm_scope = RT_SCOPE_UNIVERSE;
        // The gateway is the device's peer, not a neighbour. A removal names only the table.
        if (spec.device > 0) {
            // Tells the kernel to accept the gateway as directly reachable through this device
            // without looking for a route to it.
            route->rtm_flags = RTNH_F_ONLINK;
            mnl_attr_put_u32(header, RTA_OIF, static_cast<uint32_t>(spec.device));
        }
        if (spec.gateway.family != 0)
            putAddress(header, RTA_GATEWAY, spec.gateway);
    }
    mnl_attr_put_u32(header, RTA_TABLE, spec.table);
    return request(header);
}

}  // namespace tundra::net

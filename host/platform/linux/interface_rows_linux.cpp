// Linux: interface counters from the kernel's link statistics (getifaddrs, AF_PACKET entries).
// Linux keeps no unicast-only octet counter, so the received bytes stand for it and the sent
// packets for the unicast packet count. The loopback interface is left out: Windows' interface
// table counts no loopback traffic either, and local traffic (the core's own SOCKS hop) is not the
// user's.

#include <ifaddrs.h>
#include <linux/if_link.h>
#include <net/if.h>
#include <netpacket/packet.h>

#include <cstring>

#include "../../report/traffic_counter.h"

namespace traffic {

std::vector<InterfaceRow> readInterfaceRows() {
    std::vector<InterfaceRow> rows;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return rows;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET || !it->ifa_data)
            continue;
        if (it->ifa_flags & IFF_LOOPBACK)
            continue;
        const auto* stats = static_cast<const rtnl_link_stats*>(it->ifa_data);
        const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        InterfaceRow row;
        row.inOctets = stats->rx_bytes;
        row.outOctets = stats->tx_bytes;
        row.inUcastOctets = stats->rx_bytes;
        row.outUcastPkts = stats->tx_packets;
        std::memcpy(row.hardwareAddress.data(), link->sll_addr,
                    std::min<size_t>(row.hardwareAddress.size(), sizeof link->sll_addr));
        rows.push_back(row);
    }
    freeifaddrs(list);
    return rows;
}

}  // namespace traffic

#pragma once

#include <string>
#include <vector>

#include "../../report/traffic_counter.h"

namespace traffic {

// The interface rows of a folder laid out as /sys/class/net: one entry per interface with its
// ifindex, flags, address and statistics/. Rows come in ifindex order (the kernel's own order,
// so that of interfaces sharing a hardware address the first one wins as elsewhere); the loopback
// interface is left out.
std::vector<InterfaceRow> interfaceRowsIn(const std::string& netClassFolder);

}  // namespace traffic

#pragma once

#include <cstdint>

namespace tundra::engine {

// What a TUN device opened with IFF_VNET_HDR puts before each packet: the layout of struct
// virtio_net_hdr (<linux/virtio_net.h>, which C++ cannot include: a member there is named
// "class"), in the machine's byte order.
struct VirtioHeader {
    uint8_t flags = 0;
    uint8_t gsoType = 0;
    uint16_t headerLength = 0;
    uint16_t gsoSize = 0;
    uint16_t checksumStart = 0;
    uint16_t checksumOffset = 0;
};
static_assert(sizeof(VirtioHeader) == 10);

// The transport checksum is still to be done (VIRTIO_NET_HDR_F_NEEDS_CSUM).
constexpr uint8_t kVirtioNeedsChecksum = 1;

}  // namespace tundra::engine

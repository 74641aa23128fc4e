#pragma once

// Views over the IPv4, TCP and UDP headers of packets read from the TUN device, the in-place
// rewrite of a TCP segment's addresses, and the few packets the engine makes itself (RSTs and
// UDP replies). Addresses and ports are in host order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tundra::engine::ip {

constexpr uint8_t kIcmp = 1;
constexpr uint8_t kTcp = 6;
constexpr uint8_t kUdp = 17;

constexpr uint8_t kFin = 0x01;
constexpr uint8_t kSyn = 0x02;
constexpr uint8_t kRst = 0x04;
constexpr uint8_t kPsh = 0x08;
constexpr uint8_t kAck = 0x10;

// The IP version nibble of a packet, 0 when empty.
int version(const uint8_t* data, size_t size);

struct Ipv4 {
    uint8_t* data = nullptr;
    size_t length = 0;  // total length from the header; bytes past it in the buffer are ignored
    size_t headerLength = 0;
    uint8_t protocol = 0;
    uint32_t source = 0;
    uint32_t destination = 0;
    bool fragment = false;  // more fragments follow or the offset is not zero
    uint8_t* payload() const { return data + headerLength; }
    size_t payloadLength() const { return length - headerLength; }
};

// A version 4 packet whose header and total length fit the buffer.
std::optional<Ipv4> parseIpv4(uint8_t* data, size_t size);

struct Tcp {
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    uint32_t sequence = 0;
    uint32_t acknowledgement = 0;
    uint8_t flags = 0;
    size_t headerLength = 0;
    size_t payloadLength = 0;
};
std::optional<Tcp> parseTcp(const Ipv4& packet);

struct Udp {
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    const uint8_t* payload = nullptr;
    size_t payloadLength = 0;
};
std::optional<Udp> parseUdp(const Ipv4& packet);

// Gives a TCP segment new addresses and ports in place; the IPv4 and TCP checksums are updated
// incrementally, so a correct packet stays correct.
void rewriteTcp(Ipv4& packet, uint32_t source, uint16_t sourcePort, uint32_t destination,
                uint16_t destinationPort);

// Lowers or raises the MSS option of a SYN segment to `mss` (checksum kept right); false when
// the segment carries no MSS option.
bool setMss(Ipv4& packet, uint16_t mss);
// The MSS option of a SYN segment; 0 when it carries none.
uint16_t mss(const Ipv4& packet);
// Sets the shift count of a SYN's window scale option (checksum kept right); false when the
// segment carries none.
bool setWindowScale(Ipv4& packet, uint8_t shift);
// The window field of a TCP segment, unscaled, and its replacement (checksum kept right).
uint16_t window(const Ipv4& packet);
void setWindow(Ipv4& packet, uint16_t value);

// Appends `next` to `first` when `next` carries the bytes that follow directly in the same flow,
// with the same acknowledgement and window, both plain data segments (ACK, perhaps PSH, no
// options), and the result stays within `limit` bytes. The merged packet's checksums are left
// stale: call recomputeChecksums before it leaves.
bool appendSegment(std::vector<uint8_t>& first, const uint8_t* next, size_t nextLength,
                   size_t limit);
void recomputeChecksums(uint8_t* data, size_t length);

// Completes a checksum the kernel left to the device (virtio NEEDS_CSUM): the field at
// `start + offset` holds the pseudo header's sum, and the sum from `start` to the end goes there.
// False when the positions do not fit the packet.
bool completeChecksum(uint8_t* data, size_t length, size_t start, size_t offset);

// True when `newer` is a bare ACK of the same flow as the bare ACK `older` that acknowledges
// more: `older` says nothing `newer` does not. Duplicate ACKs never supersede (fast retransmit
// counts them).
bool supersedesAck(const std::vector<uint8_t>& older, const uint8_t* newer, size_t newerLength);

// The RST that answers `segment` (sent back from its destination to its source): for a SYN this
// is what a refused connection looks like to the client.
std::vector<uint8_t> tcpResetFor(const Ipv4& packet, const Tcp& segment);

// A UDP datagram as IPv4 packets of at most `mtu` bytes each, fragmented when it does not fit in
// one. Empty when the payload cannot be carried by IPv4 at all.
std::vector<std::vector<uint8_t>> udpPackets(uint32_t source, uint16_t sourcePort,
                                             uint32_t destination, uint16_t destinationPort,
                                             const uint8_t* payload, size_t length, int mtu,
                                             uint16_t identification);

}  // namespace tundra::engine::ip

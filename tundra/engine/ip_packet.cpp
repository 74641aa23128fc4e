/*
 * Parses, edits and builds raw IPv4, TCP and UDP packets directly in byte buffers, reading and
 * writing header fields in network byte order. The IPv4 parser checks the lengths and yields a
 * view into the caller's buffer, which the TCP and UDP parsers take in turn, so that buffer must
 * outlive the views. Edits to addresses, ports, window and options patch the checksums already in
 * the packet from the old and new values, without summing the payload again. Merging segments
 * leaves the checksums stale until they are recomputed over the whole packet. Nothing is kept
 * between calls.
 */
#include "ip_packet.h"

#include <algorithm>
#include <cstring>

#include "checksum.h"

namespace tundra::engine::ip {

namespace {

// Builds the value byte by byte, so it works at odd addresses and on a machine of either byte
// order: bytes 0x01 0xbb give 443.
uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v >> 16));
    put16(p + 2, static_cast<uint16_t>(v));
}

constexpr size_t kIpv4Header = 20;
constexpr size_t kUdpHeader = 8;
constexpr size_t kTcpHeader = 20;

// A 20-byte IPv4 header without options.
void writeIpv4Header(uint8_t* h, size_t totalLength, uint16_t identification,
                     uint16_t fragmentField, uint8_t protocol, uint32_t source,
                     uint32_t destination) {
    h[0] = 0x45;
    h[1] = 0;
    put16(h + 2, static_cast<uint16_t>(totalLength));
    put16(h + 4, identification);
    put16(h + 6, fragmentField);
    h[8] = 64;
    h[9] = protocol;
    // The checksum field counts as zero while the header is summed, so it is cleared here and
    // filled last, once every other field is in place.
    put16(h + 10, 0);
    put32(h + 12, source);
    put32(h + 16, destination);
    put16(h + 10, checksum::finish(checksum::add(h, kIpv4Header)));
}

}  // namespace

int version(const uint8_t* data, size_t size) {
    return size == 0 ? 0 : data[0] >> 4;
}

// The size test comes first because the fixed 20 bytes are read without further checks. Bytes
// beyond the header's total length are tolerated but are not part of the packet.
std::optional<Ipv4> parseIpv4(uint8_t* data, size_t size) {
    if (size < kIpv4Header || version(data, size) != 4)
        return std::nullopt;
    Ipv4 p;
    p.data = data;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, 0x46 gives 24 with one
    // word of options.
    p.headerLength = static_cast<size_t>(data[0] & 0x0f) * 4;
    p.length = get16(data + 2);
    if (p.headerLength < kIpv4Header || p.length < p.headerLength || p.length > size)
        return std::nullopt;
    const uint16_t fragmentField = get16(data + 6);
    // 0x2000 is the more-fragments bit and 0x1fff the offset. The first fragment has only the bit
    // and the last only an offset, so either one marks a fragment.
    p.fragment = (fragmentField & 0x2000) != 0 || (fragmentField & 0x1fff) != 0;
    p.protocol = data[9];
    p.source = get32(data + 12);
    p.destination = get32(data + 16);
    return p;
}

// Fragments are refused because a later one starts in the middle of the segment, where no TCP
// header stands.
std::optional<Tcp> parseTcp(const Ipv4& packet) {
    if (packet.protocol != kTcp || packet.fragment || packet.payloadLength() < kTcpHeader)
        return std::nullopt;
    const uint8_t* t = packet.payload();
    Tcp s;
    s.sourcePort = get16(t);
    s.destinationPort = get16(t + 2);
    s.sequence = get32(t + 4);
    s.acknowledgement = get32(t + 8);
    s.headerLength = static_cast<size_t>(t[12] >> 4) * 4;
    s.flags = t[13];
    if (s.headerLength < kTcpHeader || s.headerLength > packet.payloadLength())
        return std::nullopt;
    s.payloadLength = packet.payloadLength() - s.headerLength;
    return s;
}

std::optional<Udp> parseUdp(const Ipv4& packet) {
    if (packet.protocol != kUdp || packet.fragment || packet.payloadLength() < kUdpHeader)
        return std::nullopt;
    const uint8_t* u = packet.payload();
    const uint16_t length = get16(u + 4);
    // The UDP length may be shorter than the IP payload, and the surplus is then left out of the
    // datagram. A length below 8 would make the subtraction below wrap.
    if (length < kUdpHeader || length > packet.payloadLength())
        return std::nullopt;
    Udp d;
    d.sourcePort = get16(u);
    d.destinationPort = get16(u + 2);
    d.payload = u + kUdpHeader;
    d.payloadLength = length - kUdpHeader;
    return d;
}

// Does no length checks: the packet must already be known to hold a TCP header. The new checksums
// are right only if the old ones were.
void rewriteTcp(Ipv4& packet, uint32_t source, uint16_t sourcePort, uint32_t destination,
                uint16_t destinationPort) {
    uint8_t* h = packet.data;
    uint8_t* t = packet.payload();
    uint16_t ipSum = get16(h + 10);
    uint16_t tcpSum = get16(t + 16);
    // The addresses are covered by both checksums (the TCP one through the pseudo header).
    ipSum = checksum::update32(ipSum, packet.source, source);
    ipSum = checksum::update32(ipSum, packet.destination, destination);
    tcpSum = checksum::update32(tcpSum, packet.source, source);
    tcpSum = checksum::update32(tcpSum, packet.destination, destination);
    tcpSum = checksum::update16(tcpSum, get16(t), sourcePort);
    tcpSum = checksum::update16(tcpSum, get16(t + 2), destinationPort);
    put32(h + 12, source);
    put32(h + 16, destination);
    put16(h + 10, ipSum);
    put16(t, sourcePort);
    put16(t + 2, destinationPort);
    put16(t + 16, tcpSum);
    // The view must follow the bytes, since a later rewrite takes the old addresses from it when
    // patching the checksums.
    packet.source = source;
    packet.destination = destination;
}

namespace {

// The offset of a TCP option of `kind` and `length` in the segment's header, or 0.
size_t findOption(const Ipv4& packet, const Tcp& segment, uint8_t kind, uint8_t length) {
    const uint8_t* t = packet.data + packet.headerLength;
    for (size_t at = kTcpHeader; at < segment.headerLength;) {
        const uint8_t k = t[at];
        if (k == 0)
            break;
        // Kind 1 is a single padding byte with no length byte after it.
        if (k == 1) {
            ++at;
            continue;
        }
        // A length below 2 cannot cover its own kind and length bytes, and a zero would keep the
        // loop in place for ever. An option running past the header also ends the search.
        if (at + 1 >= segment.headerLength || t[at + 1] < 2 ||
            at + t[at + 1] > segment.headerLength)
            break;
        if (k == kind && t[at + 1] == length)
            return at;
        at += t[at + 1];
    }
    // Zero cannot be mistaken for a match, because options start at offset 20.
    return 0;
}

}  // namespace

uint16_t mss(const Ipv4& packet) {
    auto segment = parseTcp(packet);
    if (!segment || !(segment->flags & kSyn))
        return 0;
    const size_t at = findOption(packet, *segment, 2, 4);
    return at == 0 ? 0 : get16(packet.payload() + at + 2);
}

bool setMss(Ipv4& packet, uint16_t mss) {
    auto segment = parseTcp(packet);
    if (!segment || !(segment->flags & kSyn))
        return false;
    const size_t at = findOption(packet, *segment, 2, 4);
    if (at == 0)
        return false;
    uint8_t* t = packet.payload();
    put16(t + 16, checksum::update16(get16(t + 16), get16(t + at + 2), mss));
    put16(t + at + 2, mss);
    return true;
}

bool setWindowScale(Ipv4& packet, uint8_t shift) {
    auto segment = parseTcp(packet);
    if (!segment || !(segment->flags & kSyn))
        return false;
    const size_t at = findOption(packet, *segment, 3, 3);
    if (at == 0)
        return false;
    // The checksum covers 16-bit words from the header's start: the one holding the shift.
    uint8_t* t = packet.payload();
    // With the option at 21, after one padding byte, the shift is at 23 and its word at 22; with
    // the option at 20, both are at 22. The old word must be read before the shift is stored.
    const size_t word = (at + 2) & ~size_t{1};
    const uint16_t before = get16(t + word);
    t[at + 2] = shift;
    put16(t + 16, checksum::update16(get16(t + 16), before, get16(t + word)));
    return true;
}

uint16_t window(const Ipv4& packet) {
    return get16(packet.data + packet.headerLength + 14);
}

void setWindow(Ipv4& packet, uint16_t value) {
    uint8_t* t = packet.payload();
    // The checksum is patched first, while the old window is still in the header.
    put16(t + 16, checksum::update16(get16(t + 16), get16(t + 14), value));
    put16(t + 14, value);
}

namespace {

// A data segment that may be merged: IPv4 without options, TCP without options, ACK and at most
// PSH besides, some payload.
bool plainData(const uint8_t* p, size_t length) {
    // The mask 0x3fff covers more-fragments and the offset but lets don't-fragment through. The
    // total length must equal the buffer's, so no trailing bytes end up inside merged data.
    if (length <= kIpv4Header + kTcpHeader || p[0] != 0x45 || p[9] != kTcp ||
        get16(p + 2) != length || (get16(p + 6) & 0x3fff) != 0)
        return false;
    const uint8_t* t = p + kIpv4Header;
    return (t[12] >> 4) == 5 && (t[13] & ~(kAck | kPsh)) == 0 && (t[13] & kAck);
}

}  // namespace

// On success the merged packet has a new length and flags but its old checksums, so
// recomputeChecksums must run before it is used. On refusal `first` is unchanged.
bool appendSegment(std::vector<uint8_t>& first, const uint8_t* next, size_t nextLength,
                   size_t limit) {
    if (!plainData(first.data(), first.size()) || !plainData(next, nextLength))
        return false;
    const size_t added = nextLength - kIpv4Header - kTcpHeader;
    if (first.size() + added > limit)
        return false;
    const uint8_t* a = first.data();
    const uint8_t* at = a + kIpv4Header;
    const uint8_t* bt = next + kIpv4Header;
    const uint32_t firstPayload = static_cast<uint32_t>(first.size() - kIpv4Header - kTcpHeader);
    // Both must have the same addresses, ports, acknowledgement and window, and `next` must start
    // where `first` ends: sequence 1000 with 1460 bytes is followed by 2460. The 32-bit addition
    // wraps as sequence numbers do.
    if (std::memcmp(a + 12, next + 12, 8) != 0 || std::memcmp(at, bt, 4) != 0 ||
        get32(at + 4) + firstPayload != get32(bt + 4) || get32(at + 8) != get32(bt + 8) ||
        get16(at + 14) != get16(bt + 14))
        return false;
    // Read before the insert, which may move the vector's storage and leave `a` and `at` dangling.
    // A PSH on either segment is kept.
    const uint8_t flags = static_cast<uint8_t>(at[13] | bt[13]);
    first.insert(first.end(), next + kIpv4Header + kTcpHeader, next + nextLength);
    put16(first.data() + 2, static_cast<uint16_t>(first.size()));
    first[kIpv4Header + 13] = flags;
    return true;
}

bool supersedesAck(const std::vector<uint8_t>& older, const uint8_t* newer, size_t newerLength) {
    constexpr size_t kBare = kIpv4Header + kTcpHeader;
    const uint8_t* a = older.data();
    if (older.size() != kBare || newerLength != kBare || a[0] != 0x45 || newer[0] != 0x45 ||
        a[9] != kTcp || newer[9] != kTcp)
        return false;
    const uint8_t* at = a + kIpv4Header;
    const uint8_t* bt = newer + kIpv4Header;
    if (at[13] != kAck || bt[13] != kAck || (at[12] >> 4) != 5 || (bt[12] >> 4) != 5)
        return false;
    if (std::memcmp(a + 12, newer + 12, 8) != 0 || std::memcmp(at, bt, 8) != 0)
        return false;  // other flow or other sequence number
    // The signed difference survives wrap-around: 0xfffffff0 followed by 0x10 gives 32, so the
    // newer one is ahead. An equal number gives 0 and false, so duplicate acknowledgements, which
    // TCP counts as a sign of loss, are not swallowed.
    return static_cast<int32_t>(get32(bt + 8) - get32(at + 8)) > 0;
}

// For an unfragmented TCP packet only, since the pseudo header is built with kTcp. Each checksum
// field is zeroed before summing so that its old value does not count.
void recomputeChecksums(uint8_t* data, size_t length) {
    const size_t header = static_cast<size_t>(data[0] & 0x0f) * 4;
    put16(data + 10, 0);
    put16(data + 10, checksum::finish(checksum::add(data, header)));
    uint8_t* t = data + header;
    const size_t segment = length - header;
    put16(t + 16, 0);
    const uint32_t sum = checksum::pseudoHeader(get32(data + 12), get32(data + 16), kTcp,
                                                static_cast<uint16_t>(segment));
    put16(t + 16, checksum::finish(checksum::add(t, segment, sum)));
}

std::vector<uint8_t> tcpResetFor(const Ipv4& packet, const Tcp& segment) {
    std::vector<uint8_t> out(kIpv4Header + kTcpHeader, 0);
    uint8_t* t = out.data() + kIpv4Header;
    put16(t, segment.destinationPort);
    put16(t + 2, segment.sourcePort);
    // A segment with ACK tells which sequence number its sender expects, so the reset uses that.
    // Without ACK, the reset keeps sequence 0 and acknowledges all the segment occupied; SYN and
    // FIN take one number each, so a bare SYN at 1000 is answered with 1001.
    if (segment.flags & kAck) {
        put32(t + 4, segment.acknowledgement);
        t[13] = kRst;
    } else {
        uint32_t consumed = static_cast<uint32_t>(segment.payloadLength);
        if (segment.flags & kSyn)
            ++consumed;
        if (segment.flags & kFin)
            ++consumed;
        put32(t + 8, segment.sequence + consumed);
        t[13] = kRst | kAck;
    }
    t[12] = 5 << 4;
    uint32_t sum = checksum::pseudoHeader(packet.destination, packet.source, kTcp, kTcpHeader);
    put16(t + 16, checksum::finish(checksum::add(t, kTcpHeader, sum)));
    writeIpv4Header(out.data(), out.size(), 0, 0x4000, kTcp, packet.destination, packet.source);
    return out;
}

std::vector<std::vector<uint8_t>> udpPackets(uint32_t source, uint16_t sourcePort,
                                             uint32_t destination, uint16_t destinationPort,
                                             const uint8_t* payload, size_t length, int mtu,
                                             uint16_t identification) {
    std::vector<std::vector<uint8_t>> out;
    const size_t udpLength = kUdpHeader + length;
    // The IPv4 total length has 16 bits, which limits the payload to 65507 bytes. A larger one, or
    // an MTU below 68, yields an empty list.
    if (udpLength > 65535 - kIpv4Header || mtu < 68)
        return out;

    std::vector<uint8_t> udp(udpLength);
    put16(udp.data(), sourcePort);
    put16(udp.data() + 2, destinationPort);
    put16(udp.data() + 4, static_cast<uint16_t>(udpLength));
    if (length)
        std::memcpy(udp.data() + kUdpHeader, payload, length);
    // The checksum covers the whole datagram and is computed before splitting, so only the first
    // fragment carries it.
    uint32_t sum =
        checksum::pseudoHeader(source, destination, kUdp, static_cast<uint16_t>(udpLength));
    uint16_t value = checksum::finish(checksum::add(udp.data(), udpLength, sum));
    put16(udp.data() + 6, value == 0 ? 0xffff : value);  // zero would mean "no checksum"

    // Every fragment but the last carries a multiple of 8 bytes.
    const size_t room = static_cast<size_t>(mtu) - kIpv4Header;
    // An MTU of 1400 leaves 1380 bytes, rounded down to 1376 when splitting. An empty payload
    // still makes one packet, as the UDP header alone is 8 bytes.
    const size_t step = udpLength <= room ? udpLength : room & ~size_t{7};
    for (size_t offset = 0; offset < udpLength; offset += step) {
        const size_t piece = std::min(step, udpLength - offset);
        const bool more = offset + piece < udpLength;
        std::vector<uint8_t> packet(kIpv4Header + piece);
        // The offset field counts units of 8 bytes, so offset 1376 is stored as 172.
        // Don't-fragment (0x4000) is set only on a datagram that fits whole. All fragments share
        // one identification, by which the receiver joins them.
        const uint16_t fragmentField = static_cast<uint16_t>((more ? 0x2000 : 0) | (offset / 8)) |
                                       (udpLength <= room ? 0x4000 : 0);
        writeIpv4Header(packet.data(), packet.size(), identification, fragmentField, kUdp, source,
                        destination);
        std::memcpy(packet.data() + kIpv4Header, udp.data() + offset, piece);
        out.push_back(std::move(packet));
    }
    return out;
}

bool completeChecksum(uint8_t* data, size_t length, size_t start, size_t offset) {
    // Testing `start` first keeps `length - start` from wrapping.
    if (start >= length || offset + 2 > length - start)
        return false;
    // The field is deliberately not zeroed: with a virtio partial checksum it already holds the
    // pseudo header's sum, which has to be included in the total.
    put16(data + start + offset, checksum::finish(checksum::add(data + start, length - start)));
    return true;
}

}  // namespace tundra::engine::ip

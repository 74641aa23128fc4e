#pragma once

// Puts fragmented IPv4 datagrams back together (the kernel fragments UDP datagrams larger than
// the device's MTU before they reach the engine). Bounded in count and time: a datagram whose
// fragments do not all arrive within a few seconds is dropped, as a host would.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "ip_packet.h"

namespace tundra::engine {

class Reassembly {
public:
    static constexpr size_t kMaxDatagrams = 64;
    static constexpr int64_t kTimeoutMs = 5000;

    // Takes one fragment; returns the whole packet (one header, no fragment fields) once the
    // last missing piece has come.
    std::optional<std::vector<uint8_t>> add(const ip::Ipv4& fragment, int64_t nowMs);
    void expire(int64_t nowMs);
    size_t pending() const { return m_pending.size(); }

private:
    using Key =
        std::tuple<uint32_t, uint32_t, uint16_t, uint8_t>;  // source, destination, id, protocol
    struct Datagram {
        std::vector<uint8_t> header;  // from the fragment at offset 0
        std::vector<uint8_t> payload;
        std::vector<std::pair<size_t, size_t>> pieces;  // [begin, end) received
        size_t total = 0;                               // known once the last fragment came
        int64_t started = 0;
    };
    static bool complete(Datagram& d);
    std::map<Key, Datagram> m_pending;
};

}  // namespace tundra::engine

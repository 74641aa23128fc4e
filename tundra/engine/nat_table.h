#pragma once

// The address translation in front of lwIP. The packaged lwIP accepts segments only for its own
// address, so every TCP flow from the device (client address:port -> any destination:port) is
// given a port of its own: towards lwIP the segment travels from a fixed inner client address and
// that port to lwIP's address and listening port, and lwIP's answers are translated back by the
// port. A port is not handed out again until lwIP can no longer hold state for its last flow
// (TIME_WAIT), so a new flow never meets an old one inside lwIP.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace tundra::engine {

struct FlowKey {
    uint32_t source = 0;
    uint32_t destination = 0;
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    bool operator==(const FlowKey&) const = default;
};

struct FlowKeyHash {
    size_t operator()(const FlowKey& k) const {
        uint64_t a = (static_cast<uint64_t>(k.source) << 32) | k.destination;
        uint64_t b = (static_cast<uint64_t>(k.sourcePort) << 16) | k.destinationPort;
        a ^= b * 0x9e3779b97f4a7c15ull;
        a ^= a >> 29;
        return static_cast<size_t>(a * 0xbf58476d1ce4e5b9ull);
    }
};

class NatTable {
public:
    struct Entry {
        FlowKey key;
        uint16_t port = 0;
        void* owner = nullptr;  // the relay's object for a live flow, null once it ended
        // The client was told the relay's own window scale (the relay rewrites every window).
        bool windowScaled = false;
    };

    // Hands out ports firstPort..lastPort; an ended flow's port comes back after `quarantineMs`.
    NatTable(uint16_t firstPort, uint16_t lastPort, int64_t quarantineMs);

    // The flow's entry, live or lingering after its end; null when unknown.
    Entry* find(const FlowKey& key);
    // Reverse look-up for lwIP's answers.
    Entry* byPort(uint16_t port);

    // A new flow; null when every port is in use or still in quarantine.
    Entry* add(const FlowKey& key, void* owner, int64_t nowMs);

    // The flow ended: its entry keeps translating (lwIP may still close or acknowledge) until the
    // quarantine has passed, then the port returns to the pool.
    void release(uint16_t port, int64_t nowMs);

    // The client opened a new flow with the same addresses while the old one lingers: forget the
    // old one at once (its port stays in quarantine).
    void retire(uint16_t port);

    // Drops lingering entries whose quarantine has passed.
    void expire(int64_t nowMs);

    size_t size() const { return m_byKey.size(); }

private:
    struct Slot {
        Entry entry;
        bool used = false;  // translating (live or lingering)
        bool live = false;
        uint32_t generation = 0;
    };
    struct Free {
        uint16_t port;
        int64_t availableAt;
    };
    struct Lingering {
        uint16_t port;
        uint32_t generation;
        int64_t until;
    };
    Slot& slot(uint16_t port) { return m_slots[port - m_first]; }
    void forget(Slot& s);

    uint16_t m_first;
    uint16_t m_last;
    int64_t m_quarantine;
    std::vector<Slot> m_slots;
    std::unordered_map<FlowKey, uint16_t, FlowKeyHash> m_byKey;
    std::deque<Free> m_free;            // in the order ports became free
    std::deque<Lingering> m_lingering;  // in release order
};

}  // namespace tundra::engine

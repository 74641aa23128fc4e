/*
 * Gives each flow key a port from a fixed range and translates both ways: `m_byKey` leads from key
 * to port, and a port indexes `m_slots` directly. A flow goes through `add`, then `release`, after
 * which it lingers until `expire`, `retire` or the reuse of its port forgets it. Both queues get
 * the same fixed quarantine, so they stay sorted by time as long as callers pass a clock that
 * never runs backwards.
 */
#include "nat_table.h"

namespace tundra::engine {

NatTable::NatTable(uint16_t firstPort, uint16_t lastPort, int64_t quarantineMs)
    : m_first(firstPort),
      m_last(lastPort),
      m_quarantine(quarantineMs),
      m_slots(static_cast<size_t>(lastPort - firstPort) + 1) {
    // The counter is wider than a port: a 16-bit one would wrap at 65535 and never end the loop.
    for (uint32_t p = firstPort; p <= lastPort; ++p)
        m_free.push_back({static_cast<uint16_t>(p), 0});
}

NatTable::Entry* NatTable::find(const FlowKey& key) {
    auto it = m_byKey.find(key);
    return it == m_byKey.end() ? nullptr : &slot(it->second).entry;
}

NatTable::Entry* NatTable::byPort(uint16_t port) {
    if (port < m_first || port > m_last)
        return nullptr;
    Slot& s = slot(port);
    return s.used ? &s.entry : nullptr;
}

NatTable::Entry* NatTable::add(const FlowKey& key, void* owner, int64_t nowMs) {
    // The front port is the earliest available, so no other needs checking. A lingering key still
    // counts as present: call `retire` before adding it again.
    if (m_free.empty() || m_free.front().availableAt > nowMs || m_byKey.count(key))
        return nullptr;
    const uint16_t port = m_free.front().port;
    m_free.pop_front();
    Slot& s = slot(port);
    if (s.used)
        forget(s);  // lingering past its quarantine but not yet expired
    s.used = true;
    s.live = true;
    // Makes any `m_lingering` record of the port's earlier flow stale, so `expire` cannot end the
    // new one.
    ++s.generation;
    s.entry = Entry{key, port, owner};
    m_byKey.emplace(key, port);
    return &s.entry;
}

void NatTable::forget(Slot& s) {
    auto it = m_byKey.find(s.entry.key);
    if (it != m_byKey.end() && it->second == s.entry.port)
        m_byKey.erase(it);
    s.used = false;
    s.live = false;
    s.entry.owner = nullptr;
}

void NatTable::release(uint16_t port, int64_t nowMs) {
    if (port < m_first || port > m_last)
        return;
    Slot& s = slot(port);
    if (!s.used || !s.live)
        return;
    s.live = false;
    s.entry.owner = nullptr;
    // Released at 1000 with a quarantine of 500, the port can be handed out from 1500 on, the same
    // moment `expire` may drop the entry.
    const int64_t until = nowMs + m_quarantine;
    m_lingering.push_back({port, s.generation, until});
    m_free.push_back({port, until});
}

void NatTable::retire(uint16_t port) {
    if (port < m_first || port > m_last)
        return;
    Slot& s = slot(port);
    // A live flow is left alone. The `m_lingering` record stays queued and is skipped by `expire`
    // later.
    if (s.used && !s.live)
        forget(s);
}

void NatTable::expire(int64_t nowMs) {
    while (!m_lingering.empty() && m_lingering.front().until <= nowMs) {
        const Lingering l = m_lingering.front();
        m_lingering.pop_front();
        Slot& s = slot(l.port);
        if (s.used && !s.live && s.generation == l.generation)
            forget(s);
    }
}

}  // namespace tundra::engine

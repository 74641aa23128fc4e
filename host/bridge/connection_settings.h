#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "bridge_contract.h"

// The values of the last Start call, as the bridge contract defines them.
using ConnectionValues = bridge::StartValues;

// Written only on the main thread; workers read consistent copies through snapshot().
class ConnectionSettings {
public:
    void store(ConnectionValues values) {
        std::lock_guard lock(m_mutex);
        m_values = std::move(values);
        ++m_generation;
    }
    void reset() { store(ConnectionValues{}); }
    ConnectionValues snapshot() const {
        std::lock_guard lock(m_mutex);
        return m_values;
    }
    // Changes with every store or reset, so a worker can tell that its connection is over.
    uint64_t generation() const {
        std::lock_guard lock(m_mutex);
        return m_generation;
    }
    // The values together with the generation they belong to, read at one moment.
    struct Versioned {
        ConnectionValues values;
        uint64_t generation = 0;
    };
    Versioned versioned() const {
        std::lock_guard lock(m_mutex);
        return {m_values, m_generation};
    }

private:
    mutable std::mutex m_mutex;
    ConnectionValues m_values;
    uint64_t m_generation = 0;
};

#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// The values of the last Start call. Written only on the main thread; workers read consistent
// copies through snapshot().
struct ConnectionValues {
    std::string APPNAME, APPURL, TOKEN, DEVICEID, VERSION, UA, APP, SERVERID, SERVERNAME,
        SERVERCONFIG, SERVERCORE, ROUTINGMODE, MTU, SOCKSPORT, LOCAL_DNS, LOCAL_DNS_PORT, DNS,
        PREF_PREFER_IPV6;
    int32_t UPDATEWAIT = 0;
    std::string CONNTEXT, SINGMEM, SING_WS, SING_NDR, SING_EAR, NEPTNSIP, NEPTSUBNIP,
        NEIPv4SettingsIP, NEIPv6SettingsIP, NEIPv6PrefixL, IOSLDIP, XMEMLIMIT, LOGDIR;

    bool operator==(const ConnectionValues&) const = default;
};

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

private:
    mutable std::mutex m_mutex;
    ConnectionValues m_values;
    uint64_t m_generation = 0;
};

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dns_setup.h"
#include "rtnl.h"
#include "state_store.h"
#include "tunnel_config.h"

// Puts the machine's traffic into the tunnel device and takes it out again.
//
// Routing is policy routing, so that nothing in the main table is touched and the undo is exact:
//   priority 7450  to <nameserver> udp/tcp port 53  lookup 7476     (only when DNS is captured)
//   priority 7460  to <excluded range or core server>  lookup main   (the machine's own way)
//   priority 7470  lookup main, ignoring its default routes          (LAN, other links stay)
//   priority 7480  lookup 7476                                       (everything else)
// Table 7476 holds one IPv4 default route into the device and an "unreachable" IPv6 default, so
// IPv6 can neither leak around the tunnel nor stall: programs fall back to IPv4 at once.
//
// Every change is recorded in the StateStore before it is made; undo() reverses the record
// newest first, and recover() does the same for a record left by a run that was killed.
namespace tundra::net {

inline constexpr const char* kDeviceName = "tovren0";
inline constexpr uint32_t kTable = 7476;
inline constexpr uint32_t kPriorityDnsCapture = 7450;
inline constexpr uint32_t kPriorityBypass = 7460;
inline constexpr uint32_t kPriorityKeepLocal = 7470;
inline constexpr uint32_t kPriorityTunnel = 7480;

class NetworkSetup {
public:
    NetworkSetup(StateStore& store, Rtnl& rtnl) : m_store(store), m_rtnl(rtnl) {}

    // Undoes what an earlier run recorded and did not undo; gives the number of entries.
    size_t recover();

    // "" when no device of our name exists, else the sentence for the user.
    std::string checkNameFree();
    // Records the device `index`, sets its MTU and address and brings it up.
    std::string configureDevice(int index, const TunnelConfig& config);
    std::string configureRouting(int index, const TunnelConfig& config);
    std::string configureDns(int index, const TunnelConfig& config, const DnsPlan& plan);

    // Reverses everything recorded by this run, newest first, and forgets the record.
    void undo();

private:
    std::string record(const std::string& line);
    std::string addRule(const RuleSpec& rule);
    void undoLines(const std::vector<std::string>& lines);
    void undoLine(const std::string& line);

    StateStore& m_store;
    Rtnl& m_rtnl;
    std::vector<std::string> m_lines;
    bool m_ipv6 = true;
};

// The journal form of a rule and back (exposed for tests).
std::string ruleLine(const RuleSpec& rule);
bool parseRuleLine(const std::string& line, RuleSpec* rule);

}  // namespace tundra::net

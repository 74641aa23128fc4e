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
//   priority 7440  fwmark 7476  lookup main                         (tundra-tun's own look-ups)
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
// tundra-tun's own marked sockets first: its direct look-ups may go to a captured nameserver.
inline constexpr uint32_t kPriorityMarked = 7440;
inline constexpr uint32_t kPriorityDnsCapture = 7450;
inline constexpr uint32_t kPriorityBypass = 7460;
inline constexpr uint32_t kPriorityKeepLocal = 7470;
inline constexpr uint32_t kPriorityTunnel = 7480;
// The mark of tundra-tun's own sockets that must leave the machine's own way (its direct name
// look-ups); a rule of priority 7440 sends them to the main table.
inline constexpr uint32_t kBypassMark = 7476;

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
    // The tunnel's DNS servers changed while it runs (the core was switched to a server with
    // others): they replace the ones configureDns set, where it set them. Captured DNS has
    // nothing here: the engine's target changes.
    std::string replaceDns(int index, const std::vector<Address>& servers);
    // Routes a new set of core servers around the tunnel while it runs: the new rules are added
    // before the old ones go, so no server is ever routed into the device on the way.
    std::string replaceBypass(const std::vector<Address>& servers);

    // Reverses everything recorded by this run, newest first, and forgets the record.
    void undo();

private:
    std::string record(const std::string& line);
    std::string addRule(const RuleSpec& rule);
    void undoLines(const std::vector<std::string>& lines);
    void undoLine(const std::string& line);
    std::vector<Cidr> serverWays(const std::vector<Address>& servers) const;

    StateStore& m_store;
    Rtnl& m_rtnl;
    std::vector<std::string> m_lines;
    bool m_ipv6 = true;
    enum class DnsSetIn { Nothing, Resolved, ResolvConf };
    DnsSetIn m_dnsSetIn = DnsSetIn::Nothing;
    std::string m_resolvConf;
    // The ways around that stay for the tunnel's life (excluded ranges, the SOCKS host), and
    // those of the core's present servers.
    std::vector<Cidr> m_fixedWays;
    std::vector<Cidr> m_serverWays;
};

// The journal form of a rule and back (exposed for tests).
std::string ruleLine(const RuleSpec& rule);
bool parseRuleLine(const std::string& line, RuleSpec* rule);

}  // namespace tundra::net

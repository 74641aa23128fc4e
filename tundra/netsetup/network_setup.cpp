/*
 * Moves the machine's traffic into the tunnel device with policy rules and a private routing
 * table, and reverses it from a journal of text lines. Each change is written to the StateStore
 * and to m_lines first and then made through Rtnl or the DNS functions, so a failure halfway
 * leaves enough for undo(), and a killed run enough for recover(). Device, routing and DNS are set
 * up in that order, because the routes need a configured device. While running, replaceBypass and
 * replaceDns adjust what the set-up left in m_serverWays and m_dnsSetIn.
 */
#include "network_setup.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "dns_setup.h"

namespace tundra::net {

namespace {

std::string familyText(int family) {
    return family == AF_INET6 ? "6" : "4";
}

// Gives 0 for anything but "4" and "6"; code that reads the journal treats 0 as a line to ignore.
int familyOf(const std::string& text) {
    return text == "4" ? AF_INET : text == "6" ? AF_INET6 : 0;
}

// The list of priorities the undo may delete. A new kind of rule needs its priority here, or
// parseRuleLine rejects its line and the rule stays behind after a stop.
bool ourPriority(uint32_t p) {
    return p == kPriorityMarked || p == kPriorityDnsCapture || p == kPriorityBypass ||
           p == kPriorityKeepLocal || p == kPriorityTunnel;
}

// Expects a negative errno, as the Rtnl calls return it, and flips the sign for strerror.
std::string failed(const std::string& what, int r) {
    return "The tunnel could not " + what + ": " + std::strerror(-r);
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Sets family and priority only and leaves the action at RuleSpec's default; callers that want
// another action set it themselves.
RuleSpec mainRule(int family, uint32_t priority) {
    RuleSpec r;
    r.family = family;
    r.priority = priority;
    return r;
}

}  // namespace

// The optional parts have a fixed order (mark, destination, protocol, port) that parseRuleLine
// reads back in the same order, so change both together. The rule for marked IPv4 sockets becomes
// "rule 4 7440 main mark 7476". The text also serves as the key by which replaceBypass finds a
// line in m_lines.
std::string ruleLine(const RuleSpec& r) {
    std::string line = "rule " + familyText(r.family) + " " + std::to_string(r.priority) + " ";
    switch (r.action) {
        case RuleSpec::Action::Main:
            line += "main";
            break;
        case RuleSpec::Action::MainNotDefault:
            line += "main-not-default";
            break;
        case RuleSpec::Action::Table:
            line += "table " + std::to_string(r.table);
            break;
    }
    if (r.fwmark != 0)
        line += " mark " + std::to_string(r.fwmark);
    if (r.hasDestination)
        line += " to " + r.destination.text();
    if (r.protocol != 0)
        line += r.protocol == IPPROTO_UDP ? " udp" : r.protocol == IPPROTO_TCP ? " tcp" : " ?";
    if (r.port != 0)
        line += " port " + std::to_string(r.port);
    return line;
}

// Strict on purpose, since the result is used to delete rules. After a false return `*r` may be
// half filled and must not be used.
bool parseRuleLine(const std::string& line, RuleSpec* r) {
    const auto w = words(line);
    if (w.size() < 4 || w[0] != "rule")
        return false;
    *r = RuleSpec{};
    r->family = familyOf(w[1]);
    try {
        r->priority = static_cast<uint32_t>(std::stoul(w[2]));
    } catch (...) {
        return false;
    }
    // Index of the first word not yet read; each optional part moves it on. For "rule 4 7440 main
    // mark 7476" it goes from 4 to 6, which equals the word count, so the line is accepted.
    size_t next = 4;
    if (w[3] == "main") {
        r->action = RuleSpec::Action::Main;
    } else if (w[3] == "main-not-default") {
        r->action = RuleSpec::Action::MainNotDefault;
    } else if (w[3] == "table" && w.size() >= 5 && w[4] == std::to_string(kTable)) {
        r->action = RuleSpec::Action::Table;
        r->table = kTable;
        next = 5;
    } else {
        return false;
    }
    if (w.size() >= next + 2 && w[next] == "mark") {
        try {
            r->fwmark = static_cast<uint32_t>(std::stoul(w[next + 1]));
        } catch (...) {
            return false;
        }
        next += 2;
    }
    if (w.size() >= next + 2 && w[next] == "to") {
        const auto range = parseCidr(w[next + 1]);
        // A destination of the other family could not belong to this rule, so the line is taken as
        // damaged.
        if (!range || range->family != r->family)
            return false;
        r->hasDestination = true;
        r->destination = *range;
        next += 2;
    }
    // Protocol and port are accepted only as a pair and only at the end of the line, hence the
    // exact count.
    if (w.size() == next + 3 && (w[next] == "udp" || w[next] == "tcp") && w[next + 1] == "port") {
        r->protocol = w[next] == "udp" ? IPPROTO_UDP : IPPROTO_TCP;
        try {
            const unsigned long port = std::stoul(w[next + 2]);
            if (port == 0 || port > 65535)
                return false;
            r->port = static_cast<uint16_t>(port);
        } catch (...) {
            return false;
        }
        next += 3;
    }
    // Leftover words mean a part that was not understood. Ignoring them could delete a broader
    // rule than the one recorded.
    if (w.size() != next)
        return false;
    // Only rules of ours are ever removed, whatever the file says.
    return r->family != 0 && ourPriority(r->priority);
}

// The line joins m_lines only once the store has it. Callers must stop on an error, because a
// change made without a record could not be undone after a kill.
std::string NetworkSetup::record(const std::string& line) {
    if (!m_store.record(line))
        return "The tunnel could not write its record in " + m_store.path() + ": " +
               std::strerror(errno);
    m_lines.push_back(line);
    return {};
}

// Belongs before anything of this run is recorded: it undoes every line in the store and then
// clears it. The lines are undone before the clear, since restoring resolv.conf reads its saved
// copies from the same store.
size_t NetworkSetup::recover() {
    const std::vector<std::string> lines = m_store.recorded();
    undoLines(lines);
    m_store.clear();
    return lines.size();
}

std::string NetworkSetup::checkNameFree() {
    int index = 0;
    std::string kind;
    const int r = m_rtnl.findLink(kDeviceName, &index, &kind);
    // "No such device" is the good answer here. Other errors are reported apart from a name in
    // use, because they do not tell whether the name is free.
    if (r == -ENODEV)
        return {};
    if (r != 0)
        return failed("read the network devices", r);
    return std::string("The tunnel cannot start: a network device named ") + kDeviceName +
           " already exists (another program uses the name)";
}

std::string NetworkSetup::configureDevice(int index, const TunnelConfig& c) {
    if (std::string e = record("link " + std::to_string(index) + " " + kDeviceName); !e.empty())
        return e;
    // The device stays down until MTU and address are in place, so it never carries traffic half
    // configured.
    if (const int r = m_rtnl.setLink(index, c.mtu, false); r != 0)
        return failed("set the tunnel's MTU", r);
    if (const int r = m_rtnl.addAddress(index, c.address, c.peer, c.prefix); r != 0)
        return failed("give the tunnel its address", r);
    if (const int r = m_rtnl.setLink(index, 0, true); r != 0)
        return failed("bring the tunnel up", r);
    return {};
}

std::string NetworkSetup::addRule(const RuleSpec& rule) {
    if (std::string e = record(ruleLine(rule)); !e.empty())
        return e;
    const int r = m_rtnl.rule(true, rule);
    if (r == 0)
        return {};
    m_lines.pop_back();  // nothing was made; the record line is harmless either way
    return failed("add a routing rule (" + ruleLine(rule) + ")", r);
}

// Expects configureDevice to have succeeded: the kernel refuses a route through a device that is
// down or a gateway it cannot reach. On an error the steps already made stay in place and
// recorded, for undo() to reverse.
std::string NetworkSetup::configureRouting(int index, const TunnelConfig& c) {
    RouteSpec device;
    device.family = AF_INET;
    device.table = kTable;
    device.device = index;
    device.gateway = c.peer;
    if (std::string e = record("route 4 " + std::to_string(kTable) + " device"); !e.empty())
        return e;
    if (const int r = m_rtnl.route(true, device); r != 0)
        return failed("add the route into the tunnel", r);

    // Filling the table changes nothing yet, as no rule points to it until the end of this method.
    RouteSpec refuse;
    refuse.family = AF_INET6;
    refuse.table = kTable;
    refuse.kind = RouteSpec::Kind::Unreachable;
    if (std::string e = record("route 6 " + std::to_string(kTable) + " unreachable"); !e.empty())
        return e;
    // From here m_ipv6 decides whether IPv6 rules are made at all, also in later calls of
    // serverWays. The route line already recorded does no harm, since the undo ignores the result
    // of removing it.
    if (const int r = m_rtnl.route(true, refuse); r == -EAFNOSUPPORT) {
        m_ipv6 = false;  // a kernel without IPv6 has nothing to leak
    } else if (r != 0) {
        return failed("block IPv6 while the tunnel is up", r);
    }

    // Ways around the tunnel first, so that the last rule switches the traffic in one step.
    TunnelConfig fixed = c;
    // With the core servers taken out, waysAround gives only the ranges that stay for good. The
    // servers are handled apart because replaceBypass may swap them later.
    fixed.bypass.clear();
    m_fixedWays = waysAround(fixed);
    m_serverWays.clear();
    // Has to follow the two steps above: serverWays reads both m_ipv6 and m_fixedWays.
    const std::vector<Cidr> servers = serverWays(c.bypass);
    const std::vector<Cidr>* const allWays[] = {&m_fixedWays, &servers};
    for (const std::vector<Cidr>* ways : allWays) {
        for (const Cidr& range : *ways) {
            if (range.family == AF_INET6 && !m_ipv6)
                continue;
            RuleSpec rule = mainRule(range.family, kPriorityBypass);
            rule.hasDestination = true;
            rule.destination = range;
            if (std::string e = addRule(rule); !e.empty())
                return e;
            // Comparing addresses tells which list is being walked. A range is noted only after
            // its rule was made, so m_serverWays names just the rules that are in place.
            if (ways == &servers)
                m_serverWays.push_back(range);
        }
    }
    // tundra-tun's own marked sockets (its direct look-ups of the core's server names).
    for (int family : {AF_INET, AF_INET6}) {
        if (family == AF_INET6 && !m_ipv6)
            continue;
        RuleSpec rule = mainRule(family, kPriorityMarked);
        // The kernel goes by priority number, not by the order of adding, so this rule is still
        // tried before the bypass rules made above.
        rule.fwmark = kBypassMark;
        if (std::string e = addRule(rule); !e.empty())
            return e;
    }
    // Then the LAN, then everything else into the device; IPv4 and IPv6 alike.
    for (const auto action : {RuleSpec::Action::MainNotDefault, RuleSpec::Action::Table}) {
        // Both families get their LAN rule before either gets its tunnel rule; otherwise local
        // traffic would briefly enter the device.
        for (int family : {AF_INET, AF_INET6}) {
            if (family == AF_INET6 && !m_ipv6)
                continue;
            const bool table = action == RuleSpec::Action::Table;
            RuleSpec rule = mainRule(family, table ? kPriorityTunnel : kPriorityKeepLocal);
            rule.action = action;
            rule.table = table ? kTable : 0;
            if (std::string e = addRule(rule); !e.empty())
                return e;
        }
    }
    return {};
}

// Turns servers into single-host ranges and drops the ones that need no rule of their own. A
// server equal to a fixed way is left out so that replaceBypass can never remove the fixed rule
// along with it. The comparison is exact: a host inside a wider excluded range still gets its own
// rule. Repeats go too, because the kernel refuses an identical second rule.
std::vector<Cidr> NetworkSetup::serverWays(const std::vector<Address>& servers) const {
    std::vector<Cidr> out;
    for (const Address& a : servers) {
        const Cidr range = hostRange(a);
        if ((range.family == AF_INET6 && !m_ipv6) ||
            std::find(m_fixedWays.begin(), m_fixedWays.end(), range) != m_fixedWays.end() ||
            std::find(out.begin(), out.end(), range) != out.end())
            continue;
        out.push_back(range);
    }
    return out;
}

// With A and B in place and B and C wanted, C is added first, giving A, B, C; then A is removed
// and B and C are kept. If an addition fails, the old rules all remain and those already added are
// in m_serverWays for the next call.
std::string NetworkSetup::replaceBypass(const std::vector<Address>& servers) {
    const std::vector<Cidr> wanted = serverWays(servers);
    auto ruleFor = [](const Cidr& range) {
        RuleSpec rule = mainRule(range.family, kPriorityBypass);
        rule.hasDestination = true;
        rule.destination = range;
        return rule;
    };
    for (const Cidr& range : wanted) {
        if (std::find(m_serverWays.begin(), m_serverWays.end(), range) != m_serverWays.end())
            continue;
        if (std::string e = addRule(ruleFor(range)); !e.empty())
            return e;
        m_serverWays.push_back(range);
    }
    std::vector<Cidr> kept;
    for (size_t i = 0; i < m_serverWays.size(); ++i) {
        const Cidr& range = m_serverWays[i];
        if (std::find(wanted.begin(), wanted.end(), range) != wanted.end()) {
            kept.push_back(range);
            continue;
        }
        const RuleSpec rule = ruleFor(range);
        // A rule that is already gone counts as removed.
        if (const int r = m_rtnl.rule(false, rule); r != 0 && r != -ENOENT) {
            // The rule that failed and all those not yet looked at are still installed, so they
            // stay in the list from `i` on, and a later call can try again.
            kept.insert(kept.end(), m_serverWays.begin() + static_cast<std::ptrdiff_t>(i),
                        m_serverWays.end());
            m_serverWays = std::move(kept);
            return failed("remove a routing rule (" + ruleLine(rule) + ")", r);
        }
        // Its record line stays in the file (undoing an absent rule is harmless); this run
        // forgets it.
        if (auto it = std::find(m_lines.begin(), m_lines.end(), ruleLine(rule));
            it != m_lines.end())
            m_lines.erase(it);
    }
    m_serverWays = std::move(kept);
    return {};
}

namespace {

// IPv4 servers first: IPv6 is refused while the tunnel is up.
std::vector<Address> ipv4First(std::vector<Address> servers) {
    // Stable, so the given preference holds within each family: v6a, v4a, v6b, v4b becomes v4a,
    // v4b, v6a, v6b. As resolv.conf takes only three servers, this also keeps an IPv4 one from
    // being cut off behind IPv6 ones.
    std::stable_partition(servers.begin(), servers.end(),
                          [](const Address& a) { return a.family == AF_INET; });
    return servers;
}

}  // namespace

// Only Capture is taken from the plan. The other two ways are decided again from the file as it is
// now, and if resolved refuses, the file is rewritten instead. m_dnsSetIn is set only on success
// and stays Nothing for Capture, which is how replaceDns knows where to put new servers.
std::string NetworkSetup::configureDns(int index, const TunnelConfig& c, const DnsPlan& plan) {
    if (plan.way == DnsPlan::Way::Capture) {
        if (!plan.error.empty())
            return plan.error;
        // Ahead of the ways around the tunnel: a nameserver may be the core's server or on the LAN.
        for (const Address& server : plan.captured) {
            // DNS uses TCP for long answers, so a UDP rule alone would let those queries go around
            // the tunnel. Two nameservers make four rules.
            for (const uint8_t protocol : {uint8_t{IPPROTO_UDP}, uint8_t{IPPROTO_TCP}}) {
                RuleSpec rule = mainRule(AF_INET, kPriorityDnsCapture);
                rule.action = RuleSpec::Action::Table;
                rule.table = kTable;
                rule.hasDestination = true;
                rule.destination = hostRange(server);
                rule.protocol = protocol;
                rule.port = 53;
                if (std::string e = addRule(rule); !e.empty())
                    return e;
            }
        }
        return {};
    }
    const std::vector<Address> servers = ipv4First(c.dns);
    const std::string path = resolvConfPath();
    std::string resolvedError;
    if (!path.empty() && sendsToResolved(path)) {
        if (std::string e = record("resolved " + std::to_string(index)); !e.empty())
            return e;
        // A refusal is kept rather than returned: it is only reported if rewriting the file fails
        // too. The line recorded above stays, so the undo also reverts whatever resolved did
        // accept.
        resolvedError = resolvedSetLink(index, servers);
        if (resolvedError.empty()) {
            m_dnsSetIn = DnsSetIn::Resolved;
            return {};
        }
    }
    if (path.empty())
        return "The tunnel could not set its DNS servers: there is no /etc/resolv.conf" +
               (resolvedError.empty() ? std::string() : " and " + resolvedError);
    // The resolved path is recorded, not /etc/resolv.conf, because the undo compares it with what
    // the link leads to then.
    if (std::string e = record("resolvconf " + path); !e.empty())
        return e;
    if (std::string e = replaceResolvConf(m_store, path, servers); !e.empty()) {
        return "The tunnel could not set its DNS servers: " + e +
               (resolvedError.empty() ? std::string() : " (and " + resolvedError + ")");
    }
    m_dnsSetIn = DnsSetIn::ResolvConf;
    // Remembered so that later changes go to the same file even if /etc/resolv.conf is pointed
    // elsewhere meanwhile.
    m_resolvConf = path;
    return {};
}

std::string NetworkSetup::replaceDns(int index, const std::vector<Address>& dns) {
    const std::vector<Address> servers = ipv4First(dns);
    switch (m_dnsSetIn) {
        case DnsSetIn::Resolved:
            // The call sets the link's whole server list, so the old servers need no removal, and
            // the record made at the start still covers it.
            return resolvedSetLink(index, servers);
        case DnsSetIn::ResolvConf:
            return rewriteResolvConf(m_store, m_resolvConf, servers);
        case DnsSetIn::Nothing:
            break;
    }
    return {};  // captured DNS: the engine's target is the only thing to change
}

void NetworkSetup::undo() {
    // The store is cleared last: it holds the saved resolv.conf, and if the process is killed
    // during the undo, the record is still there for recover().
    undoLines(m_lines);
    m_lines.clear();
    m_store.clear();
}

void NetworkSetup::undoLines(const std::vector<std::string>& lines) {
    // Backwards, so the rules that send traffic into the table go before the routes they use, and
    // the device, recorded first, goes last.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        undoLine(*it);
}

// Reverses one journal line. Results are ignored and unknown or damaged lines skipped, so one
// failure does not keep the others from being undone, and undoing something that was never made is
// harmless.
void NetworkSetup::undoLine(const std::string& line) {
    const auto w = words(line);
    if (w.empty())
        return;
    if (w[0] == "rule") {
        RuleSpec rule;
        if (parseRuleLine(line, &rule))
            m_rtnl.rule(false, rule);
    } else if (w[0] == "route" && w.size() == 4 && w[2] == std::to_string(kTable)) {
        // The table was compared with ours above, so a line naming another table cannot remove a
        // route there.
        RouteSpec route;
        route.family = familyOf(w[1]);
        route.table = kTable;
        route.kind =
            w[3] == "unreachable" ? RouteSpec::Kind::Unreachable : RouteSpec::Kind::ViaDevice;
        if (route.family != 0)
            m_rtnl.route(false, route);
    } else if (w[0] == "link" && w.size() == 3 && w[2] == kDeviceName) {
        // Only the tunnel device we made: same name, same index, still a TUN device.
        int index = 0;
        std::string kind;
        if (m_rtnl.findLink(kDeviceName, &index, &kind) == 0 && kind == "tun" &&
            std::to_string(index) == w[1])
            m_rtnl.deleteLink(index);
    } else if (w[0] == "resolved" && w.size() == 2) {
        try {
            // stoi throws on a damaged number; catching it lets the remaining lines be undone.
            resolvedRevertLink(std::stoi(w[1]));
        } catch (...) {
        }
    } else if (w[0] == "resolvconf" && w.size() == 2 && w[1] == resolvConfPath()) {
        // Reached only while /etc/resolv.conf still leads to the recorded file; if it now points
        // elsewhere, the line is skipped.
        restoreResolvConf(m_store, w[1]);
    }
}

}  // namespace tundra::net

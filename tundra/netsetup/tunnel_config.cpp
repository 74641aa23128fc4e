/*
 * Turns the tunnel's settings from text into a checked TunnelConfig and back into command line
 * options. parseTunnelRequest() reads the caller's separate strings, toArguments() writes a
 * configuration as option pairs and fromArguments() reads such pairs again. Both readers use the
 * same small parsers and end in checkDevice(), so the same limits hold whichever way a
 * configuration came in. Failures give no configuration and put a sentence in *error. waysAround()
 * derives from a finished configuration the ranges that stay outside the tunnel.
 */
#include "tunnel_config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace tundra::net {

namespace {

constexpr size_t kMaxDns = 8;
constexpr size_t kMaxExcluded = 64;
constexpr size_t kMaxBypass = 32;
constexpr int kMinMtu = 576;
constexpr int kMaxMtu = 9000;

// Values end up in message boxes: cut them short and keep them printable.
std::string shown(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 48))
        out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    if (text.size() > 48)
        out += "...";
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Splits a comma-separated list, dropping empty entries.
std::vector<std::string_view> items(std::string_view list) {
    std::vector<std::string_view> out;
    while (true) {
        const size_t comma = list.find(',');
        const std::string_view item = trimmed(list.substr(0, comma));
        if (!item.empty())
            out.push_back(item);
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return out;
}

// Accepts a whole decimal number between low and high, both included. Six characters at most keep
// the value far inside an int, and the test on end refuses trailing text such as "80x".
std::optional<int> number(std::string_view text, int low, int high) {
    int value = 0;
    if (text.empty() || text.size() > 6)
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

uint32_t v4(const Address& a) {
    return (uint32_t{a.bytes[0]} << 24) | (uint32_t{a.bytes[1]} << 16) |
           (uint32_t{a.bytes[2]} << 8) | a.bytes[3];
}

// A unicast address a device can own: not 0.0.0.0/8, loopback, multicast or broadcast.
bool usableHost(const Address& a) {
    const uint32_t x = v4(a);
    return (x >> 24) != 0 && (x >> 24) != 127 && (x >> 28) < 14;
}

struct SocksParse {
    Address host;
    uint16_t port = 0;
};

// Reads "IP:port" or "[IPv6]:port". Only literal addresses pass, no host names, and the text is
// not trimmed, so a leading space makes it invalid.
std::optional<SocksParse> parseEndpoint(std::string_view s) {
    std::string_view host;
    std::string_view port;
    if (!s.empty() && s.front() == '[') {
        const size_t close = s.find("]:");
        if (close == std::string_view::npos)
            return std::nullopt;
        // For "[::1]:1080" the closing bracket is at 4, so the host is the 3 characters from 1 and
        // the port starts at 6.
        host = s.substr(1, close - 1);
        port = s.substr(close + 2);
    } else {
        const size_t colon = s.rfind(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        host = s.substr(0, colon);
        port = s.substr(colon + 1);
    }
    auto address = parseAddress(host);
    const auto p = number(port, 1, 65535);
    if (!address || !p)
        return std::nullopt;
    // The bracket form is for IPv6 only, and an IPv6 literal needs it.
    if ((s.front() == '[') != (address->family == AF_INET6))
        return std::nullopt;
    return SocksParse{*address, static_cast<uint16_t>(*p)};
}

// Fills the lists; the first faulty entry fails the whole list.
bool addAddresses(std::string_view list, std::vector<Address>& out, size_t limit, const char* what,
                  std::string* error) {
    // Entries are appended as they are read, so on failure the list may hold the earlier ones and
    // the caller has to discard it.
    for (std::string_view item : items(list)) {
        const auto address = parseAddress(item);
        if (!address) {
            *error = std::string("The tunnel cannot start: the ") + what + " \"" + shown(item) +
                     "\" is not an IP address";
            return false;
        }
        // Counts what the list already holds, so an option given several times shares one limit.
        // Duplicates count too.
        if (out.size() >= limit) {
            *error = std::string("The tunnel cannot start: more than ") + std::to_string(limit) +
                     " entries in the " + what + " list";
            return false;
        }
        out.push_back(*address);
    }
    return true;
}

bool addRanges(std::string_view list, std::vector<Cidr>& out, std::string* error) {
    for (std::string_view item : items(list)) {
        const auto range = parseCidr(item);
        if (!range) {
            *error = "The tunnel cannot start: the excluded range \"" + shown(item) +
                     "\" is not an address range (expected e.g. 10.0.0.0/8)";
            return false;
        }
        // Tested after parsing, so every spelling of a /0 is caught, for IPv4 and IPv6 alike.
        if (range->prefix == 0) {
            *error = "The tunnel cannot start: the excluded range \"" + shown(item) +
                     "\" would leave every address outside the tunnel";
            return false;
        }
        if (out.size() >= kMaxExcluded) {
            *error = "The tunnel cannot start: more than " + std::to_string(kMaxExcluded) +
                     " excluded ranges";
            return false;
        }
        out.push_back(*range);
    }
    return true;
}

bool checkDevice(TunnelConfig& c, std::string* error) {
    // Comes first because the shift further down relies on it: with 1 to 31 the shift count stays
    // between 1 and 31, while a count of 32 would be undefined for a 32-bit value.
    if (c.prefix < 1 || c.prefix > 32) {
        *error = "The tunnel cannot start: the prefix length " + std::to_string(c.prefix) +
                 " is not between 1 and 32";
        return false;
    }
    if (c.address.family != AF_INET || !usableHost(c.address)) {
        *error = "The tunnel cannot start: the tunnel address \"" + c.address.text() +
                 "\" is not a usable IPv4 address";
        return false;
    }
    if (c.peer.family != AF_INET || !usableHost(c.peer) || c.peer == c.address) {
        *error = "The tunnel cannot start: the tunnel gateway \"" + c.peer.text() +
                 "\" is not a usable IPv4 address apart from the tunnel address";
        return false;
    }
    // A /32 has no shared network to compare, so any usable peer other than the address itself
    // will do.
    if (c.prefix < 32) {
        const uint32_t mask = ~uint32_t{0} << (32 - c.prefix);
        const uint32_t a = v4(c.address);
        const uint32_t g = v4(c.peer);
        const bool sameNet = (a & mask) == (g & mask);
        // In networks larger than two addresses the first and the last are not hosts.
        auto edge = [&](uint32_t x) {
            return c.prefix <= 30 && ((x & ~mask) == 0 || (x & ~mask) == ~mask);
        };
        if (!sameNet || edge(a) || edge(g)) {
            *error = "The tunnel cannot start: " + c.address.text() + " and " + c.peer.text() +
                     " are not two hosts of one /" + std::to_string(c.prefix) + " network";
            return false;
        }
    }
    if (c.mtu < kMinMtu || c.mtu > kMaxMtu) {
        *error = "The tunnel cannot start: the MTU " + std::to_string(c.mtu) + " is not between " +
                 std::to_string(kMinMtu) + " and " + std::to_string(kMaxMtu);
        return false;
    }
    if (c.dns.empty()) {
        // Without servers of its own the machine would keep asking its usual resolver,
        // which on most networks sits beside the tunnel, not inside it.
        *error = "The tunnel cannot start: no DNS server was given";
        return false;
    }
    // IPv6 servers may be in the list, but at least one entry must be IPv4.
    if (std::none_of(c.dns.begin(), c.dns.end(),
                     [](const Address& a) { return a.family == AF_INET; })) {
        *error =
            "The tunnel cannot start: no IPv4 DNS server was given (IPv6 is blocked while "
            "the tunnel is up)";
        return false;
    }
    return true;
}

}  // namespace

// Writes the comma-separated form that items() splits again; no parts give an empty string.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty())
            out += ',';
        out += p;
    }
    return out;
}

std::string Address::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    // An address whose family was not set gives an empty text, which the messages above then show
    // as "".
    if (family != AF_INET && family != AF_INET6)
        return {};
    ::inet_ntop(family, bytes, buffer, sizeof buffer);
    return buffer;
}

std::string Cidr::text() const {
    Address a;
    a.family = family;
    std::memcpy(a.bytes, bytes, sizeof bytes);
    return a.text() + "/" + std::to_string(prefix);
}

std::optional<Address> parseAddress(std::string_view text) {
    // INET6_ADDRSTRLEN includes the final zero, so longer text cannot be an address. The copy
    // below supplies the zero that inet_pton needs and a string_view does not promise.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN)
        return std::nullopt;
    const std::string s(text);
    Address a;
    if (::inet_pton(AF_INET, s.c_str(), a.bytes) == 1) {
        a.family = AF_INET;
        return a;
    }
    if (::inet_pton(AF_INET6, s.c_str(), a.bytes) == 1) {
        a.family = AF_INET6;
        return a;
    }
    return std::nullopt;
}

std::optional<Cidr> parseCidr(std::string_view text) {
    const size_t slash = text.find('/');
    const auto address = parseAddress(text.substr(0, slash));
    if (!address)
        return std::nullopt;
    const int bits = address->family == AF_INET ? 32 : 128;
    int prefix = bits;
    if (slash != std::string_view::npos) {
        const auto p = number(text.substr(slash + 1), 0, bits);
        if (!p)
            return std::nullopt;
        prefix = *p;
    }
    Cidr c;
    c.family = address->family;
    c.prefix = prefix;
    // Host bits are dropped so that the rule is the range the user meant.
    for (int i = 0; i < bits / 8; ++i) {
        const int keep = std::max(0, std::min(8, prefix - 8 * i));
        const uint8_t mask = keep == 0 ? 0 : static_cast<uint8_t>(0xFF << (8 - keep));
        c.bytes[i] = address->bytes[i] & mask;
    }
    return c;
}

Cidr hostRange(const Address& address) {
    Cidr c;
    c.family = address.family;
    std::memcpy(c.bytes, address.bytes, sizeof c.bytes);
    c.prefix = address.family == AF_INET ? 32 : 128;
    return c;
}

// Lists the destinations that must not enter the tunnel: the excluded ranges, then the bypass
// servers, then the SOCKS host, in that order.
std::vector<Cidr> waysAround(const TunnelConfig& c) {
    std::vector<Cidr> around;
    const auto add = [&around](const Cidr& range) {
        // Drops exact repeats only. A /32 inside an already listed /8 stays as an entry of its
        // own.
        if (std::find(around.begin(), around.end(), range) == around.end())
            around.push_back(range);
    };
    for (const Cidr& range : c.excluded)
        add(range);
    for (const Address& a : c.bypass)
        add(hostRange(a));
    // The connection to the proxy carries the tunnel's own traffic, and sending it into the tunnel
    // would make a loop. A loopback proxy is reached without leaving the machine and needs no such
    // entry.
    if (!isLoopback(c.socksHost))
        add(hostRange(c.socksHost));
    return around;
}

bool isLoopback(const Address& a) {
    if (a.family == AF_INET)
        return a.bytes[0] == 127;
    static const uint8_t one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(a.bytes, one, 16) == 0;
}

std::string endpointText(const Address& host, uint16_t port) {
    const std::string h = host.text();
    return (host.family == AF_INET6 ? "[" + h + "]" : h) + ":" + std::to_string(port);
}

std::optional<TunnelConfig> parseTunnelRequest(const char* socksAddress, const char* tunAddress,
                                               const char* tunGateway, const char* dnsList,
                                               const char* excludedList, int64_t prefixLength,
                                               std::string* error) {
    // A null string counts as empty. That is fine for the excluded list, while an absent address
    // or DNS list is refused by the checks that follow.
    auto text = [](const char* s) {
        return s != nullptr ? std::string_view(s) : std::string_view();
    };
    TunnelConfig c;
    const auto socks = parseEndpoint(text(socksAddress));
    if (!socks) {
        *error = "The tunnel cannot start: the SOCKS address \"" + shown(text(socksAddress)) +
                 "\" is not valid (expected IP:port, e.g. 127.0.0.1:1080)";
        return std::nullopt;
    }
    c.socksHost = socks->host;
    c.socksPort = socks->port;
    const auto address = parseAddress(trimmed(text(tunAddress)));
    if (!address || address->family != AF_INET) {
        *error = "The tunnel cannot start: the tunnel address \"" + shown(text(tunAddress)) +
                 "\" is not an IPv4 address";
        return std::nullopt;
    }
    const auto peer = parseAddress(trimmed(text(tunGateway)));
    if (!peer || peer->family != AF_INET) {
        *error = "The tunnel cannot start: the tunnel gateway \"" + shown(text(tunGateway)) +
                 "\" is not an IPv4 address";
        return std::nullopt;
    }
    c.address = *address;
    c.peer = *peer;
    // The range is tested on the 64-bit value, before the cast: 4294967320 would otherwise shrink
    // to 24. Lengths of 0 and 33 to 128 pass here and are refused by checkDevice().
    c.prefix = prefixLength < 0 || prefixLength > 128 ? -1 : static_cast<int>(prefixLength);
    if (c.prefix < 0) {
        *error = "The tunnel cannot start: the prefix length " + std::to_string(prefixLength) +
                 " is not between 1 and 32";
        return std::nullopt;
    }
    // The chain stops at the first failure, so *error holds the message of that step.
    // checkDevice() has to be last because it also judges the DNS list filled here.
    if (!addAddresses(text(dnsList), c.dns, kMaxDns, "DNS server", error) ||
        !addRanges(text(excludedList), c.excluded, error) || !checkDevice(c, error))
        return std::nullopt;
    return c;
}

// An empty list is valid and gives an empty vector; nullopt means a faulty entry or too many of
// them. The limit is the one that fromArguments() applies to --bypass.
std::optional<std::vector<Address>> parseServerList(std::string_view list, std::string* error) {
    std::vector<Address> out;
    if (!addAddresses(list, out, kMaxBypass, "server address", error))
        return std::nullopt;
    return out;
}

// Each option is followed by its value as a separate element, the pairing that fromArguments()
// expects. Lists without entries are left out, since both are optional there.
std::vector<std::string> toArguments(const TunnelConfig& c) {
    std::vector<std::string> dns, excluded, bypass;
    for (const Address& a : c.dns)
        dns.push_back(a.text());
    for (const Cidr& r : c.excluded)
        excluded.push_back(r.text());
    for (const Address& a : c.bypass)
        bypass.push_back(a.text());
    std::vector<std::string> args = {"--socks",   endpointText(c.socksHost, c.socksPort),
                                     "--address", c.address.text() + "/" + std::to_string(c.prefix),
                                     "--peer",    c.peer.text(),
                                     "--mtu",     std::to_string(c.mtu),
                                     "--dns",     joined(dns)};
    if (!excluded.empty())
        args.insert(args.end(), {"--exclude", joined(excluded)});
    if (!bypass.empty())
        args.insert(args.end(), {"--bypass", joined(bypass)});
    return args;
}

std::optional<TunnelConfig> fromArguments(const std::vector<std::string>& args,
                                          std::string* error) {
    TunnelConfig c;
    bool socks = false, address = false, peer = false;
    // Steps by two, key then value. An odd number of elements leaves the last key without a value
    // and fails. A repeated single option replaces the earlier value, a repeated list option adds
    // to it.
    for (size_t i = 0; i < args.size(); i += 2) {
        const std::string& key = args[i];
        if (i + 1 >= args.size()) {
            *error = "option " + key + " lacks its value";
            return std::nullopt;
        }
        const std::string_view value = args[i + 1];
        bool ok = true;
        if (key == "--socks") {
            const auto e = parseEndpoint(value);
            ok = e.has_value();
            if (ok) {
                c.socksHost = e->host;
                c.socksPort = e->port;
                socks = true;
            }
        } else if (key == "--address") {
            const size_t slash = value.find('/');
            const auto a = parseAddress(value.substr(0, slash));
            // Unlike in parseCidr() the length is required, and the host bits are kept because
            // this is the device's own address. The bound of 99 only limits the form;
            // checkDevice() decides on 1 to 32.
            const auto p = slash == std::string_view::npos ? std::nullopt
                                                           : number(value.substr(slash + 1), 0, 99);
            ok = a && p && a->family == AF_INET;
            if (ok) {
                c.address = *a;
                c.prefix = *p;
                address = true;
            }
        } else if (key == "--peer") {
            const auto a = parseAddress(value);
            ok = a && a->family == AF_INET;
            if (ok) {
                c.peer = *a;
                peer = true;
            }
        } else if (key == "--mtu") {
            // A wide bound again, so that a number outside 576 to 9000 gets the more precise
            // message of checkDevice().
            const auto m = number(value, 0, 99999);
            ok = m.has_value();
            if (ok)
                c.mtu = *m;
        } else if (key == "--dns") {
            // The list readers write their own message, so they return at once instead of passing
            // through the general one below.
            if (!addAddresses(value, c.dns, kMaxDns, "DNS server", error))
                return std::nullopt;
        } else if (key == "--exclude") {
            if (!addRanges(value, c.excluded, error))
                return std::nullopt;
        } else if (key == "--bypass") {
            if (!addAddresses(value, c.bypass, kMaxBypass, "server address", error))
                return std::nullopt;
        } else {
            *error = "unknown option " + shown(key);
            return std::nullopt;
        }
        if (!ok) {
            *error = "option " + key + " has an invalid value \"" + shown(value) + "\"";
            return std::nullopt;
        }
    }
    // A missing --dns is not reported here, because checkDevice() refuses an empty server list.
    // Without --mtu the value that TunnelConfig starts with is kept and checked like a given one.
    if (!socks || !address || !peer) {
        *error = "options --socks, --address and --peer are required";
        return std::nullopt;
    }
    if (!checkDevice(c, error))
        return std::nullopt;
    return c;
}

}  // namespace tundra::net

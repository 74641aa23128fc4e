/*
 * Rewrites a core's JSON so that its outbounds connect to numeric addresses, and hands those
 * addresses from the core's start to the tunnel's start. prepareCoreForTunnel passes outbounds to
 * pinOutbound and inbounds to enableUdp, and serialises the document again only when one of them
 * changed it. resolveName fits its resolver parameter. The last three functions share g_servers
 * and g_pending under one mutex: a beginCoreServers needs a later setCoreServers, or coreServers
 * waits until its time limit.
 */
#include "core_servers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace tundra {

namespace {

using Json = nlohmann::ordered_json;

bool isLiteral(const std::string& s) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, s.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, s.c_str(), buffer) == 1;
}

// Expects a text that isLiteral has accepted; by itself the prefix test would also match a host
// name that starts with "127.".
bool isLoopbackLiteral(const std::string& s) {
    return s.rfind("127.", 0) == 0 || s == "::1";
}

// 253 is the longest a DNS name can be in text form. A text with other characters, such as a
// space, colon or slash, is not given to the resolver.
bool looksLikeName(const std::string& s) {
    if (s.empty() || s.size() > 253)
        return false;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

// Gives null for a missing key or another type and adds nothing, unlike objectFor.
Json* objectAt(Json& parent, const char* key) {
    auto it = parent.find(key);
    return it != parent.end() && it->is_object() ? &*it : nullptr;
}

// A missing key, null, "" and [] count as unset. A value of another kind, such as a number, counts
// as set, so keepName leaves it alone.
bool emptyText(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ||
           (it->is_string() && it->get_ref<const std::string&>().empty()) ||
           (it->is_array() && it->empty());
}

// Creates the object when the key is missing and replaces a value of another type. An ordered_json
// object stores its members in a vector, so adding a key may move them: take references to sibling
// members again afterwards.
Json& objectFor(Json& parent, const char* key) {
    Json& value = parent[key];
    if (!value.is_object())
        value = Json::object();
    return value;
}

// The server entries of one outbound: vnext for VMess and VLESS, servers for the others.
std::vector<Json*> serverEntries(Json& outbound) {
    std::vector<Json*> out;
    Json* settings = objectAt(outbound, "settings");
    if (settings == nullptr)
        return out;
    for (const char* list : {"vnext", "servers"}) {
        auto it = settings->find(list);
        if (it == settings->end() || !it->is_array())
            continue;
        for (Json& entry : *it) {
            auto address = entry.find("address");
            // pinOutbound reads the address of each returned entry as a string without checking
            // again, so entries with another kind of address must be left out here.
            if (entry.is_object() && address != entry.end() && address->is_string())
                out.push_back(&entry);
        }
    }
    return out;
}

// Keeps what the server sees the same once the address is a number.
void keepName(Json& outbound, const std::string& name) {
    // Fills in only what is unset, so a name written in the configuration wins. A missing network
    // counts as "tcp", for which no host is kept.
    Json& stream = objectFor(outbound, "streamSettings");
    const std::string security = stream.value("security", std::string());
    const std::string network = stream.value("network", std::string("tcp"));
    if (security == "tls" || security == "xtls") {
        Json& tls = objectFor(stream, security == "tls" ? "tlsSettings" : "xtlsSettings");
        if (emptyText(tls, "serverName"))
            tls["serverName"] = name;
    }
    if (network == "ws") {
        Json& ws = objectFor(stream, "wsSettings");
        Json& headers = objectFor(ws, "headers");
        // The host may stand in "host" or in a header of either spelling. The header is added only
        // when all three are unset, so no second, different host appears.
        if (emptyText(ws, "host") && emptyText(headers, "Host") && emptyText(headers, "host"))
            headers["Host"] = name;
    } else if (network == "h2" || network == "http") {
        Json& http = objectFor(stream, "httpSettings");
        if (emptyText(http, "host"))
            http["host"] = Json::array({name});
    } else if (network == "grpc" || network == "gun") {
        Json& grpc = objectFor(stream, "grpcSettings");
        if (emptyText(grpc, "authority"))
            grpc["authority"] = name;
    } else if (network == "httpupgrade" || network == "splithttp" || network == "xhttp") {
        const char* key = network == "httpupgrade" ? "httpupgradeSettings"
                          : network == "splithttp" ? "splithttpSettings"
                                                   : "xhttpSettings";
        Json& settings = objectFor(stream, key);
        if (emptyText(settings, "host"))
            settings["host"] = name;
    }
}

// True when it changed the outbound.
bool pinOutbound(Json& outbound, const NameResolver& resolve, std::vector<std::string>& servers) {
    if (!outbound.is_object())
        return false;
    std::vector<Json*> entries = serverEntries(outbound);
    // One name per outbound can be kept for the server to see; with several different names
    // the stream settings could not say each one, so such an outbound is left as it is.
    std::string name;
    for (Json* entry : entries) {
        const std::string& address = (*entry)["address"].get_ref<const std::string&>();
        if (isLiteral(address))
            continue;
        // Entries "alpha", a number and "alpha" share one name and go on. "alpha" and "beta" end
        // here, before the outbound or the server list has been changed.
        if (!name.empty() && address != name)
            return false;
        name = address;
    }
    // Resolved once per outbound, so its entries with this name all get the same address. It stays
    // unset when there is no name, the name is refused or the look-up fails.
    std::optional<std::string> pinned;
    if (!name.empty() && looksLikeName(name))
        pinned = resolve(name);
    for (Json* entry : entries) {
        Json& address = (*entry)["address"];
        if (pinned && address.get_ref<const std::string&>() == name)
            address = *pinned;
        // Read after the replacement, so pinned and originally numeric addresses are both
        // collected. A name that did not resolve is not a literal and is left out.
        const std::string& text = address.get_ref<const std::string&>();
        if (isLiteral(text) && !isLoopbackLiteral(text))
            servers.push_back(text);
    }
    if (pinned)
        keepName(outbound, name);
    return pinned.has_value();
}

bool enableUdp(Json& inbound) {
    if (!inbound.is_object() || inbound.value("protocol", std::string()) != "socks")
        return false;
    Json& settings = objectFor(inbound, "settings");
    // An explicit value stays, even when it is false.
    if (settings.contains("udp"))
        return false;
    settings["udp"] = true;
    return true;
}

// Calls fn for the items of both arrays, then for the single form. Items may be of any JSON type,
// so fn must check for an object itself.
template <typename Fn>
void eachOf(Json& doc, const char* list, const char* single, const char* detour, Fn&& fn) {
    for (const char* key : {list, detour}) {
        auto it = doc.find(key);
        if (it != doc.end() && it->is_array())
            for (Json& item : *it)
                fn(item);
    }
    if (auto it = doc.find(single); it != doc.end())
        fn(*it);
}

std::mutex g_serversMutex;
std::condition_variable g_serversSettled;
std::vector<std::string> g_servers;
// Core starts that have begun but not yet published their servers; coreServers waits for 0.
int g_pending = 0;

}  // namespace

TunnelCore prepareCoreForTunnel(const std::string& json, const NameResolver& resolve) {
    TunnelCore out;
    // Parses without exceptions and allows comments. Text that does not parse gives a discarded
    // value, which is not an object, so it is returned unchanged with no servers.
    Json doc = Json::parse(json, nullptr, false, true);
    if (!doc.is_object()) {
        out.config = json;
        return out;
    }
    bool changed = false;
    // The |= evaluates its right side even when changed is already true; a short-circuiting ||
    // would skip the outbounds after the first change.
    eachOf(doc, "outbounds", "outbound", "outboundDetour",
           [&](Json& o) { changed |= pinOutbound(o, resolve, out.servers); });
    eachOf(doc, "inbounds", "inbound", "inboundDetour", [&](Json& i) { changed |= enableUdp(i); });
    // An untouched configuration goes to the core as it came, comments and all.
    out.config = changed ? doc.dump() : json;
    return out;
}

std::optional<std::string> resolveName(const std::string& name, std::chrono::milliseconds limit) {
    // getaddrinfo cannot be cancelled: it runs on a thread of its own that may outlive the wait.
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<std::string> address;
    };
    // The thread and the caller each hold a reference, so a look-up that ends after the time limit
    // still has somewhere to write. The name is copied into the thread for the same reason.
    auto shared = std::make_shared<Shared>();
    std::thread([shared, name] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Naming one socket type keeps getaddrinfo from listing an address once for each type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        std::optional<std::string> best;
        if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) == 0) {
            // Goes through the list once per family: with an IPv6 address first and an IPv4
            // address second, the IPv4 one is taken. IPv6 is used only when no IPv4 address was
            // found.
            for (int family : {AF_INET, AF_INET6}) {
                for (addrinfo* a = list; a != nullptr && !best; a = a->ai_next) {
                    if (a->ai_family != family)
                        continue;
                    char text[INET6_ADDRSTRLEN] = {};
                    const void* raw =
                        family == AF_INET
                            ? static_cast<const void*>(
                                  &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                            : static_cast<const void*>(
                                  &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
                    if (::inet_ntop(family, raw, text, sizeof text) != nullptr)
                        best = text;
                }
            }
            ::freeaddrinfo(list);
        }
        std::lock_guard lock(shared->mutex);
        shared->address = std::move(best);
        shared->finished = true;
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    shared->done.wait_for(lock, limit, [&] { return shared->finished; });
    // A time-out and a failed look-up both give nullopt.
    return shared->finished ? shared->address : std::nullopt;
}

void beginCoreServers() {
    std::lock_guard lock(g_serversMutex);
    ++g_pending;
}

void setCoreServers(std::vector<std::string> servers) {
    std::lock_guard lock(g_serversMutex);
    g_servers = std::move(servers);
    // The check lets a list be published without a beginCoreServers before it; the count would
    // otherwise become negative and coreServers would wait for its full limit.
    if (g_pending > 0)
        --g_pending;
    g_serversSettled.notify_all();
}

// When the limit passes first, this returns the list as it stands, which may still be the previous
// one.
std::vector<std::string> coreServers(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(g_serversMutex);
    g_serversSettled.wait_until(lock, until, [] { return g_pending == 0; });
    return g_servers;
}

}  // namespace tundra

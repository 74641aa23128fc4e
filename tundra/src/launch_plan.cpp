/*
 * Turns a Base64 configuration into the program, arguments and input for starting a core, with the
 * local proxy endpoints that can be probed. planCore checks size, encoding and JSON in that order,
 * then looks for the program; a refusal returns nullopt and writes *error, which must not be null.
 * inboundsOf collects the endpoints through addInbound, and proxyInbounds gives the same list for
 * plain JSON text.
 */
#include "launch_plan.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base64.h"

namespace tundra {

namespace {

using Json = nlohmann::json;

// Configurations are a few kilobytes; anything near this bound is not one.
constexpr size_t kMaxConfigText = 4 * 1024 * 1024;
// addInbound ignores further inbounds once this many endpoints are listed, so the first ones in
// the document are kept.
constexpr size_t kMaxEndpoints = 8;

bool isIPv4(const std::string& s) {
    in_addr a{};
    return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

bool isIPv6(const std::string& s) {
    in6_addr a{};
    return inet_pton(AF_INET6, s.c_str(), &a) == 1;
}

// Five characters are enough for 65535. "1080" reads as 1080; "80-90" is refused because reading
// stops at the dash, and "0" because it is no usable port.
std::optional<uint16_t> parsePort(std::string_view text) {
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// Takes a JSON integer or a string with a plain number. A fraction such as 1080.0 is refused even
// though its value is whole.
std::optional<uint16_t> portOf(const Json& value) {
    if (value.is_number_integer()) {
        const auto v = value.get<int64_t>();
        if (v >= 1 && v <= 65535)
            return static_cast<uint16_t>(v);
        return std::nullopt;
    }
    if (value.is_string())  // Xray also takes ranges and variables; only plain ports are probed
        return parsePort(value.get_ref<const std::string&>());
    return std::nullopt;
}

// Where to knock for a listen address: wildcards are reached on loopback; unix sockets and
// host names are not probed.
std::optional<std::string> probeHost(const Json& inbound, const char* key) {
    // A missing or null address counts as a wildcard and gives loopback, while a value that is not
    // a string means no probe.
    const auto it = inbound.find(key);
    if (it == inbound.end() || it->is_null())
        return "127.0.0.1";
    if (!it->is_string())
        return std::nullopt;
    const std::string& listen = it->get_ref<const std::string&>();
    if (listen.empty() || listen == "0.0.0.0")
        return "127.0.0.1";
    if (listen == "::" || listen == "::0")
        return "::1";
    if (isIPv4(listen) || isIPv6(listen))
        return listen;
    return std::nullopt;
}

bool isProxyProtocol(const Json& inbound, const char* key) {
    const auto it = inbound.find(key);
    if (it == inbound.end() || !it->is_string())
        return false;
    const std::string& p = it->get_ref<const std::string&>();
    return p == "socks" || p == "http" || p == "mixed";
}

void addInbound(std::vector<Endpoint>& out, CoreKind kind, const Json& inbound) {
    if (!inbound.is_object() || out.size() >= kMaxEndpoints)
        return;
    // The two cores name the fields differently: "protocol" and "port" for Xray, "type" and
    // "listen_port" for sing-box. Both use "listen".
    const bool xray = kind == CoreKind::Xray;
    if (!isProxyProtocol(inbound, xray ? "protocol" : "type"))
        return;
    const auto portIt = inbound.find(xray ? "port" : "listen_port");
    if (portIt == inbound.end())
        return;
    const auto port = portOf(*portIt);
    const auto host = probeHost(inbound, "listen");
    if (!port || !host)
        return;
    Endpoint e{*host, *port};
    for (const Endpoint& seen : out) {
        if (seen == e)
            return;
    }
    out.push_back(std::move(e));
}

std::vector<Endpoint> inboundsOf(CoreKind kind, const Json& doc) {
    std::vector<Endpoint> out;
    if (!doc.is_object())
        return out;
    // A missing key or a value that is not an array adds nothing.
    auto addAll = [&](const char* key) {
        const auto it = doc.find(key);
        if (it != doc.end() && it->is_array()) {
            for (const Json& inbound : *it)
                addInbound(out, kind, inbound);
        }
    };
    addAll("inbounds");
    if (kind == CoreKind::Xray) {
        // The older single-inbound form that v2ray 4 still reads.
        if (const auto it = doc.find("inbound"); it != doc.end())
            addInbound(out, kind, *it);
        addAll("inboundDetour");
    }
    return out;
}

}  // namespace

const char* coreLabel(CoreKind kind) {
    return kind == CoreKind::Xray ? "Xray" : "sing-box";
}

// Text that does not parse gives an empty list, the same as a document without proxy inbounds; no
// parse error is thrown.
std::vector<Endpoint> proxyInbounds(CoreKind kind, std::string_view json) {
    const Json doc = Json::parse(json, nullptr, false, true);
    return doc.is_discarded() ? std::vector<Endpoint>{} : inboundsOf(kind, doc);
}

std::optional<Launch> planCore(CoreKind kind, const char* base64Config, std::string_view pathList,
                               std::string* error) {
    const std::string label = coreLabel(kind);
    if (base64Config == nullptr) {
        *error = label + " configuration is missing";
        return std::nullopt;
    }
    // Looks at no more than one byte past the limit, so a very long text is not scanned to its
    // end. Exactly 4 MiB passes and one byte more is refused. The limit applies to the Base64
    // text, before decoding.
    const size_t length = ::strnlen(base64Config, kMaxConfigText + 1);
    if (length > kMaxConfigText) {
        *error = label + " configuration is too large";
        return std::nullopt;
    }
    auto text = base64Decode(std::string_view(base64Config, length));
    if (!text) {
        *error = label + " configuration is not valid Base64";
        return std::nullopt;
    }
    if (text->empty()) {
        *error = label + " configuration is empty";
        return std::nullopt;
    }
    Json doc;
    // Exceptions are on here, unlike in proxyInbounds, because the error text needs the byte
    // position they carry.
    try {
        // The cores accept comments in their JSON; so do we.
        doc = Json::parse(*text, nullptr, true, true);
    } catch (const Json::parse_error& e) {
        // The position only: the text holds credentials and must not end up in a message box.
        *error =
            label + " configuration is not valid JSON (at byte " + std::to_string(e.byte) + ")";
        return std::nullopt;
    }
    if (!doc.is_object()) {
        *error = label + " configuration is not a JSON object";
        return std::nullopt;
    }

    Launch launch;
    if (kind == CoreKind::Xray) {
        // xray is preferred, and v2ray is looked for only when it is not found. The arguments
        // differ: v2ray is started without the "run" command.
        if (auto xray = findProgram("xray", pathList)) {
            launch.program = *xray;
            launch.args = {"run", "-config", "stdin:"};
        } else if (auto v2ray = findProgram("v2ray", pathList)) {
            launch.program = *v2ray;
            launch.args = {"-config", "stdin:"};
        } else {
            *error = "Xray core is not installed on this machine (no xray or v2ray program found)";
            return std::nullopt;
        }
    } else {
        if (auto singBox = findProgram("sing-box", pathList)) {
            launch.program = *singBox;
            launch.args = {"run", "-c", "stdin"};
        } else {
            *error = "sing-box core is not installed on this machine (no sing-box program found)";
            return std::nullopt;
        }
    }
    // An empty list is no error: a core without a proxy inbound that can be probed still gets a
    // plan.
    launch.ready = inboundsOf(kind, doc);
    // The core receives the decoded text itself, comments included, not a new print of the parsed
    // document.
    launch.input = std::move(*text);
    return launch;
}

}  // namespace tundra

/*
 * Measures how long TCP connections to the servers of a JSON document take to open.
 * measureDocument walks the server list: each entry is decoded, its outbounds yield endpoint
 * texts, each endpoint is timed, and the samples are folded into one number per server. For one
 * endpoint, the host is resolved to IP literals and these are tried in order under a single
 * deadline, fixed before the lookup starts. The functions share no state and block their caller,
 * so a run grows longer with the number of endpoints.
 */
#include "connection/latency.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "shell/text_codec.h"

namespace latency {
namespace {

using Clock = std::chrono::steady_clock;

// Strings are taken without the quotes dump() would add, so the port may be written as 443 or
// "443" and gives the same text.
std::string scalarText(const Json& v) {
    if (v.is_string())
        return v.get<std::string>();
    return v.dump();
}

// Adds nothing when either member is missing or null. {"address": "a.example", "port": 443} gives
// "a.example:443".
void addPair(std::vector<std::string>& out, const Json& obj, const char* hostKey,
             const char* portKey) {
    if (!obj.is_object() || !obj.contains(hostKey) || !obj.contains(portKey))
        return;
    const Json& host = obj[hostKey];
    const Json& port = obj[portKey];
    if (host.is_null() || port.is_null())
        return;
    out.push_back(scalarText(host) + ":" + scalarText(port));
}

// Closes the socket on every return path of connectOne. A copy would close the same descriptor
// twice, so keep it a plain local.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The addresses of host as IP literals, in the resolver's order, within the deadline. IP literals
// need no lookup; names go through the resolver on a helper request that is abandoned when the
// deadline passes.
std::vector<std::string> resolveAll(const std::string& host, Clock::time_point deadline) {
    // Large enough for an address of either family; only the return values of inet_pton matter,
    // not the bytes.
    in6_addr probe{};
    if (inet_pton(AF_INET, host.c_str(), &probe) == 1 ||
        inet_pton(AF_INET6, host.c_str(), &probe) == 1)
        return {host};
    addrinfo hints{};
    // Without a socket type the resolver would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    // The running lookup uses this request, the hints and the host text through pointers, so the
    // function must not return before the lookup has ended or been cancelled.
    gaicb request{};
    request.ar_name = host.c_str();
    request.ar_request = &hints;
    gaicb* list[1] = {&request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0)
        return {};
    while (gai_error(&request) == EAI_INPROGRESS) {
        auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            if (gai_cancel(&request) != EAI_CANCELED) {
                // Cannot abandon a running lookup safely: wait for it, the time is spent anyway.
                while (gai_error(&request) == EAI_INPROGRESS) {
                    const gaicb* wait[1] = {&request};
                    gai_suspend(wait, 1, nullptr);
                }
            }
            // The lookup may have finished during the wait above. Its result came too late to use
            // but still has to be freed.
            if (request.ar_result)
                freeaddrinfo(request.ar_result);
            return {};
        }
        // Splits the time left into whole seconds and the rest: 1.5 s becomes 1 s and 500,000,000
        // ns.
        timespec ts{static_cast<time_t>(left.count() / 1'000'000'000),
                    static_cast<long>(left.count() % 1'000'000'000)};
        const gaicb* wait[1] = {&request};
        // The return value is not needed: after an early wake-up, by a signal for instance, the
        // loop checks the status and the time again.
        gai_suspend(wait, 1, &ts);
    }
    std::vector<std::string> found;
    // A failed lookup gives an empty list, which connectFirst turns into nullopt.
    if (gai_error(&request) != 0)
        return found;
    for (const addrinfo* ai = request.ar_result; ai; ai = ai->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* raw = nullptr;
        if (ai->ai_family == AF_INET)
            raw = &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
        else if (ai->ai_family == AF_INET6)
            raw = &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr;
        // An address of another family leaves `raw` null and is skipped. Repeats are compared as
        // text, so that a dead address is not tried twice.
        if (raw && inet_ntop(ai->ai_family, raw, text, sizeof text) &&
            std::find(found.begin(), found.end(), text) == found.end())
            found.emplace_back(text);
    }
    if (request.ar_result)
        freeaddrinfo(request.ar_result);
    return found;
}

// The socket address of an IP literal and port.
bool socketAddress(const std::string& literal, uint16_t port, sockaddr_storage& addr,
                   socklen_t& len) {
    // Clears the fields not set below, such as the IPv6 scope and flow information.
    std::memset(&addr, 0, sizeof addr);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    if (inet_pton(AF_INET, literal.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        len = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (inet_pton(AF_INET6, literal.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        len = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

// Opens a TCP connection to one address before the deadline; true once it is open.
bool connectOne(const std::string& literal, uint16_t port, Clock::time_point deadline) {
    sockaddr_storage addr;
    socklen_t len = 0;
    if (!socketAddress(literal, port, addr, len))
        return false;
    // Non-blocking, so that connect() returns at once and the wait happens in poll(), where the
    // deadline can be applied.
    FdCloser sock{::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (sock.fd < 0)
        return false;
    int rc = ::connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), len);
    if (rc == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    while (true) {
        // Worked out anew on each pass, so a wait interrupted by a signal does not start over with
        // the full time.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{sock.fd, POLLOUT, 0};
        // The cast above cuts fractions off, so one is added to wait long enough: 1999.4 ms left
        // becomes 1999, then 2000. The wait can therefore end just past the deadline, which
        // connectFirst checks.
        int n = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        int err = 0;
        socklen_t errLen = sizeof err;
        // A socket also becomes writable when the connection fails, so SO_ERROR decides between
        // open and refused.
        return ::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &err, &errLen) == 0 && err == 0;
    }
}

// Walks the addresses in order until one takes the connection, all within one deadline; the time
// counts from `start`.
std::optional<int64_t> connectFirst(const std::vector<std::string>& addresses, uint16_t port,
                                    Clock::time_point start, Clock::time_point deadline) {
    for (const std::string& address : addresses) {
        if (Clock::now() >= deadline)
            return std::nullopt;
        if (!connectOne(address, port, deadline))
            continue;
        const auto end = Clock::now();
        // A connection that opened after the deadline counts as failed.
        if (end > deadline)
            return std::nullopt;
        // Includes the time lost on earlier addresses: if the first refuses after 30 ms and the
        // second opens 20 ms later, the result is about 50000.
        return std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> extractEndpoints(const Json& config) {
    std::vector<std::string> found;
    if (!config.is_object() || !config.contains("outbounds") || !config["outbounds"].is_array())
        return found;
    for (const auto& outbound : config["outbounds"]) {
        if (!outbound.is_object())
            continue;
        if (outbound.contains("settings") && outbound["settings"].is_object()) {
            const Json& settings = outbound["settings"];
            for (const char* listKey : {"servers", "vnext"}) {
                if (settings.contains(listKey) && settings[listKey].is_array())
                    for (const auto& item : settings[listKey])
                        addPair(found, item, "address", "port");
            }
            // A peer's endpoint is already one text and is taken whole, not put together from two
            // members.
            if (settings.contains("peers") && settings["peers"].is_array())
                for (const auto& peer : settings["peers"])
                    if (peer.is_object() && peer.contains("endpoint") &&
                        !peer["endpoint"].is_null())
                        found.push_back(scalarText(peer["endpoint"]));
        }
        addPair(found, outbound, "server", "server_port");
    }
    // Keeps the order of first appearance. A repeated endpoint would be measured twice and weigh
    // double in the mean.
    std::vector<std::string> unique;
    for (auto& e : found)
        if (std::find(unique.begin(), unique.end(), e) == unique.end())
            unique.push_back(std::move(e));
    return unique;
}

std::vector<std::string> endpointsOfServer(const Json& entry) {
    if (!entry.is_object() || !entry.contains("config") || !entry["config"].is_string())
        return {};
    auto bytes = textcodec::base64Decode(entry["config"].get<std::string>());
    if (!bytes || !textcodec::isValidUtf8(*bytes))
        return {};
    auto config = Json::parse(*bytes, nullptr, false);
    if (config.is_discarded() || !config.is_object())
        return {};
    return extractEndpoints(config);
}

std::optional<int64_t> connectMicros(const std::string& endpoint,
                                     std::chrono::milliseconds timeout) {
    const auto start = Clock::now();
    const auto deadline = start + timeout;
    size_t colon = endpoint.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    std::string host = endpoint.substr(0, colon);
    // Ends at the next colon, so "a.example:443:x" gives "443". Without one, the count is larger
    // than the rest of the text and substr stops at the end.
    std::string portText = endpoint.substr(colon + 1, endpoint.find(':', colon + 1) - colon - 1);
    unsigned port = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // Comparing `end` refuses trailing characters, as in "443x"; the range test refuses 70000
    // before the cast to 16 bits could wrap it.
    if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() ||
        port > 65535)
        return std::nullopt;
    return connectFirst(resolveAll(host, deadline), static_cast<uint16_t>(port), start, deadline);
}

// No lookup happens here, so the whole timeout goes to the connection attempts.
std::optional<int64_t> connectFirstMicros(const std::vector<std::string>& addresses, uint16_t port,
                                          std::chrono::milliseconds timeout) {
    const auto start = Clock::now();
    return connectFirst(addresses, port, start, start + timeout);
}

int64_t pingOf(bool hadEndpoints, const std::vector<int64_t>& samples) {
    if (!hadEndpoints)
        return 0;
    if (samples.empty())
        return -1;
    long double sum = 0;
    for (int64_t s : samples)
        sum += static_cast<long double>(s);
    // Samples of 1200 and 2500 microseconds have a mean of 1850, or 1.85 ms, which rounds up to 2.
    auto ms = static_cast<int64_t>(std::ceil(sum / samples.size() / 1000.0L));
    return std::max<int64_t>(ms, 1);  // a measured server never reads as unmeasured
}

Json measureDocument(const std::string& documentText, std::chrono::milliseconds timeout) {
    Json result = Json::array();
    std::string trimmed = documentText;
    // For a text of white space alone the search gives npos, and erase then removes everything.
    trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
    if (trimmed.empty())
        return result;
    auto doc = Json::parse(trimmed, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("SERVERS") ||
        !doc["SERVERS"].is_array())
        return result;
    for (const auto& entry : doc["SERVERS"]) {
        std::vector<std::string> endpoints = endpointsOfServer(entry);
        std::vector<int64_t> samples;
        // Endpoints that fail leave no sample, so they do not raise the mean; only when all of
        // them fail does the server get -1.
        for (const auto& endpoint : endpoints)
            if (auto micros = connectMicros(endpoint, timeout))
                samples.push_back(*micros);
        Json item = Json::object();
        // Each entry of the list gets an item, even one that is not an object: its id is null and
        // its ping 0.
        item["id"] = entry.is_object() && entry.contains("id") ? entry["id"] : Json();
        item["ping"] = pingOf(!endpoints.empty(), samples);
        result.push_back(std::move(item));
    }
    return result;
}

}  // namespace latency

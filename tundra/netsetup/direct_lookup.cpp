#include "direct_lookup.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "dns_setup.h"

namespace tundra::net {

namespace {

constexpr uint16_t kTypeA = 1;
constexpr uint16_t kClassIn = 1;

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

uint16_t u16(const std::string& s, size_t at) {
    return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) |
                                 static_cast<uint8_t>(s[at + 1]));
}

// Skips a possibly compressed name; false when it runs past the end.
bool skipName(const std::string& s, size_t* at) {
    while (*at < s.size()) {
        const auto length = static_cast<uint8_t>(s[*at]);
        if (length == 0) {
            *at += 1;
            return true;
        }
        if ((length & 0xc0) == 0xc0) {
            *at += 2;
            return *at <= s.size();
        }
        *at += 1 + length;
    }
    return false;
}

}  // namespace

std::vector<Address> nameserversIn(const std::string& resolvConf) {
    std::vector<Address> out;
    for (const std::string& text : nameservers(resolvConf)) {
        // A scoped IPv6 address ("fe80::1%eth0") keeps its address part.
        const auto address = parseAddress(text.substr(0, text.find('%')));
        if (address && !isLoopback(*address) &&
            std::find(out.begin(), out.end(), *address) == out.end())
            out.push_back(*address);
    }
    return out;
}

std::vector<Address> currentNameservers() {
    const std::string path = resolvConfPath();
    std::vector<Address> servers =
        path.empty() ? std::vector<Address>{} : nameserversIn(readText(path));
    if (servers.empty())
        servers = nameserversIn(readText("/run/systemd/resolve/resolv.conf"));
    return servers;
}

std::string addressQuestion(uint16_t id, const std::string& name) {
    std::string q;
    q += static_cast<char>(id >> 8);
    q += static_cast<char>(id & 0xff);
    q += std::string("\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);  // RD; one question
    std::string label;
    std::string trimmed = name;
    if (!trimmed.empty() && trimmed.back() == '.')
        trimmed.pop_back();
    if (trimmed.empty() || trimmed.size() > 253)
        return {};
    std::istringstream parts(trimmed);
    while (std::getline(parts, label, '.')) {
        if (label.empty() || label.size() > 63)
            return {};
        q += static_cast<char>(label.size());
        q += label;
    }
    q += '\0';
    q += std::string("\x00\x01\x00\x01", 4);  // A, IN
    return q;
}

std::optional<Address> addressInAnswer(const std::string& s, uint16_t id, std::string* error) {
    if (s.size() < 12 || u16(s, 0) != id || (static_cast<uint8_t>(s[2]) & 0x80) == 0) {
        *error = "not an answer to the question";
        return std::nullopt;
    }
    if (const int rcode = static_cast<uint8_t>(s[3]) & 0x0f; rcode != 0) {
        *error =
            rcode == 3 ? "no such name" : "the name server answered code " + std::to_string(rcode);
        return std::nullopt;
    }
    const uint16_t questions = u16(s, 4);
    const uint16_t answers = u16(s, 6);
    size_t at = 12;
    for (uint16_t i = 0; i < questions; ++i) {
        if (!skipName(s, &at) || at + 4 > s.size()) {
            *error = "a malformed answer";
            return std::nullopt;
        }
        at += 4;
    }
    for (uint16_t i = 0; i < answers; ++i) {
        if (!skipName(s, &at) || at + 10 > s.size()) {
            *error = "a malformed answer";
            return std::nullopt;
        }
        const uint16_t type = u16(s, at);
        const uint16_t klass = u16(s, at + 2);
        const uint16_t length = u16(s, at + 8);
        at += 10;
        if (at + length > s.size()) {
            *error = "a malformed answer";
            return std::nullopt;
        }
        // A CNAME chain comes first; the address at its end is the one asked for.
        if (type == kTypeA && klass == kClassIn && length == 4) {
            Address a;
            a.family = AF_INET;
            std::memcpy(a.bytes, s.data() + at, 4);
            return a;
        }
        at += length;
    }
    *error = "no IPv4 address for the name";
    return std::nullopt;
}

std::optional<Address> lookUpDirect(const std::string& name, const std::vector<Address>& servers,
                                    uint32_t mark, int timeoutMs, std::string* error) {
    static std::mt19937 random{std::random_device{}()};
    if (servers.empty()) {
        *error = "no name server outside the tunnel is known";
        return std::nullopt;
    }
    *error = "no name server answered";
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (const Address& server : servers) {
        const auto id = static_cast<uint16_t>(random());
        const std::string question = addressQuestion(id, name);
        if (question.empty()) {
            *error = "not a valid name";
            return std::nullopt;
        }
        const int fd = ::socket(server.family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        sockaddr_storage to{};
        socklen_t toLength = 0;
        if (server.family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&to);
            in->sin_family = AF_INET;
            in->sin_port = htons(53);
            std::memcpy(&in->sin_addr, server.bytes, 4);
            toLength = sizeof *in;
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&to);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(53);
            std::memcpy(&in6->sin6_addr, server.bytes, 16);
            toLength = sizeof *in6;
        }
        // Without the mark the question would enter the tunnel: better none at all.
        if (::setsockopt(fd, SOL_SOCKET, SO_MARK, &mark, sizeof mark) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), toLength) != 0 ||
            ::send(fd, question.data(), question.size(), 0) < 0) {
            *error = std::string("cannot ask ") + server.text() + ": " + std::strerror(errno);
            ::close(fd);
            continue;
        }
        // Each server gets its share of the time, the last one whatever is left.
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            break;
        const auto share = std::chrono::milliseconds(
            std::max<int64_t>(1000, timeoutMs / static_cast<int64_t>(servers.size())));
        const auto deadline = std::min(end, now + share);
        std::optional<Address> found;
        bool answered = false;
        while (!answered) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[1500];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            std::string why;
            found = addressInAnswer(std::string(buffer, static_cast<size_t>(n)), id, &why);
            // A stray datagram with another id is not the answer; keep waiting for it.
            if (found || why != "not an answer to the question") {
                answered = true;
                *error = why;
            }
        }
        ::close(fd);
        if (found)
            return found;
        if (answered && *error == "no such name")
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tundra::net

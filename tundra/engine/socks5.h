#pragma once

// SOCKS5 messages (RFC 1928) as the engine speaks them: no authentication, CONNECT for TCP and
// UDP ASSOCIATE for UDP, and the header of every relayed UDP datagram.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tundra::engine::socks5 {

struct Address {
    enum class Kind : uint8_t { Ipv4 = 1, Domain = 3, Ipv6 = 4 };
    Kind kind = Kind::Ipv4;
    std::array<uint8_t, 16> bytes{};  // network order; the first four for IPv4
    std::string domain;
    uint16_t port = 0;

    static Address ipv4(uint32_t hostOrder, uint16_t port);
    uint32_t ipv4HostOrder() const;
    bool operator==(const Address&) const = default;
};

enum class Command : uint8_t { Connect = 1, UdpAssociate = 3 };

// The client's greeting: version 5, one method, "no authentication".
std::vector<uint8_t> greeting();

enum class Status { NeedMore, Done, Failed };

// The server's method choice (2 bytes). Failed unless it picked "no authentication".
Status parseMethodChoice(const uint8_t* data, size_t size, std::string* error);

std::vector<uint8_t> request(Command command, const Address& target);

struct Reply {
    Status status = Status::NeedMore;
    size_t needed = 0;  // bytes the whole reply takes once known, else the least still to read
    uint8_t code = 0;
    Address bound;
    std::string error;
};
// A reply to CONNECT or UDP ASSOCIATE; reads exactly one reply's bytes.
Reply parseReply(const uint8_t* data, size_t size);

// Text for a reply code other than success.
std::string replyText(uint8_t code);

// Appends the header of a relayed datagram (no fragmentation) to `out`.
void appendUdpHeader(std::vector<uint8_t>& out, const Address& target);

struct Datagram {
    Address from;
    size_t payloadOffset = 0;
};
// The header of a datagram from the relay; false for short, fragmented or malformed ones.
bool parseUdpHeader(const uint8_t* data, size_t size, Datagram* out);

}  // namespace tundra::engine::socks5

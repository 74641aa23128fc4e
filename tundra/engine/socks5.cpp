/*
 * Builds and parses the client's side of SOCKS5 in byte buffers, without doing any I/O. A
 * connection sends `greeting`, reads the answer with `parseMethodChoice`, sends `request` and
 * reads the outcome with `parseReply`; the UDP functions put a header before each datagram and
 * take it off again. The parsers keep no state between calls, so the stream ones are simply called
 * again from the start of the message when more bytes have come. All messages share one address
 * encoding, written by `appendAddress` and measured by `addressLength` before `readAddress`
 * decodes it.
 */
#include "socks5.h"

#include <cstring>

namespace tundra::engine::socks5 {

namespace {

constexpr uint8_t kVersion = 5;
constexpr uint8_t kNoAuthentication = 0;
constexpr uint8_t kNoAcceptableMethod = 0xff;

void appendAddress(std::vector<uint8_t>& out, const Address& a) {
    // The enumerator's value is itself the type byte, and `readAddress` casts it back, so the
    // values must match the cases in `addressLength`.
    out.push_back(static_cast<uint8_t>(a.kind));
    switch (a.kind) {
        case Address::Kind::Ipv4:
            out.insert(out.end(), a.bytes.begin(), a.bytes.begin() + 4);
            break;
        case Address::Kind::Ipv6:
            out.insert(out.end(), a.bytes.begin(), a.bytes.end());
            break;
        case Address::Kind::Domain:
            // The length has a single byte, so a domain must not be longer than 255 bytes.
            out.push_back(static_cast<uint8_t>(a.domain.size()));
            out.insert(out.end(), a.domain.begin(), a.domain.end());
            break;
    }
    // High byte first: port 443 goes out as 0x01 0xbb.
    out.push_back(static_cast<uint8_t>(a.port >> 8));
    out.push_back(static_cast<uint8_t>(a.port));
}

// Length of the address block (type byte through port) that starts at `data`, 0 when the type
// is unknown, or the least length needed to tell when `size` is too short to know.
size_t addressLength(const uint8_t* data, size_t size, bool* known) {
    *known = true;
    if (size < 1) {
        *known = false;
        return 1;
    }
    switch (data[0]) {
        case 1:
            return 1 + 4 + 2;
        case 4:
            return 1 + 16 + 2;
        case 3:
            // A domain's length is only known once its length byte is there.
            if (size < 2) {
                *known = false;
                return 2;
            }
            // Type, length byte, name and port: a name of 11 bytes makes 15.
            return 1 + 1 + static_cast<size_t>(data[1]) + 2;
        default:
            return 0;
    }
}

// Checks no bounds: the caller must first have `addressLength` accept the type and see that the
// whole block is present. Any type other than the two IP kinds is read as a domain.
Address readAddress(const uint8_t* data) {
    Address a;
    a.kind = static_cast<Address::Kind>(data[0]);
    size_t at = 1;
    if (a.kind == Address::Kind::Ipv4) {
        std::memcpy(a.bytes.data(), data + 1, 4);
        at += 4;
    } else if (a.kind == Address::Kind::Ipv6) {
        std::memcpy(a.bytes.data(), data + 1, 16);
        at += 16;
    } else {
        a.domain.assign(reinterpret_cast<const char*>(data + 2), data[1]);
        // `at` now stands on the port: for a name of 11 bytes that is index 13.
        at += 1 + data[1];
    }
    a.port = static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
    return a;
}

}  // namespace

Address Address::ipv4(uint32_t hostOrder, uint16_t port) {
    Address a;
    a.kind = Kind::Ipv4;
    // Shifts give network order on any machine: 0x7f000001 becomes 127, 0, 0, 1.
    a.bytes[0] = static_cast<uint8_t>(hostOrder >> 24);
    a.bytes[1] = static_cast<uint8_t>(hostOrder >> 16);
    a.bytes[2] = static_cast<uint8_t>(hostOrder >> 8);
    a.bytes[3] = static_cast<uint8_t>(hostOrder);
    a.port = port;
    return a;
}

uint32_t Address::ipv4HostOrder() const {
    // Each byte is widened before the shift; a plain `int` would run into its sign bit for a first
    // byte of 128 or more.
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

std::vector<uint8_t> greeting() {
    // Version, the number of methods offered, and the one method.
    return {kVersion, 1, kNoAuthentication};
}

Status parseMethodChoice(const uint8_t* data, size_t size, std::string* error) {
    if (size < 2)
        return Status::NeedMore;
    if (data[0] != kVersion) {
        *error = "the SOCKS server does not speak SOCKS5";
        return Status::Failed;
    }
    // Only this method was offered, so any other choice ends the handshake. `error` is written
    // only on failure.
    if (data[1] == kNoAuthentication)
        return Status::Done;
    *error = data[1] == kNoAcceptableMethod
                 ? "the SOCKS server wants authentication"
                 : "the SOCKS server chose an authentication method that was not offered";
    return Status::Failed;
}

std::vector<uint8_t> request(Command command, const Address& target) {
    // The third byte is reserved and stays zero.
    std::vector<uint8_t> out{kVersion, static_cast<uint8_t>(command), 0};
    appendAddress(out, target);
    return out;
}

Reply parseReply(const uint8_t* data, size_t size) {
    Reply r;
    if (size < 3) {
        // Four bytes reach through the address type, the least that says anything about the
        // reply's length.
        r.needed = 4;
        return r;
    }
    if (data[0] != kVersion) {
        r.status = Status::Failed;
        r.error = "the SOCKS server does not speak SOCKS5";
        return r;
    }
    r.code = data[1];
    // The code is judged before the address, so a refusal is recognised from three bytes, whatever
    // follows.
    if (r.code != 0) {
        // A failure may still carry its address block; nothing more is read from this server.
        r.status = Status::Failed;
        r.error = replyText(r.code);
        return r;
    }
    bool known = false;
    const size_t length = addressLength(data + 3, size - 3, &known);
    if (known && length == 0) {
        r.status = Status::Failed;
        r.error = "the SOCKS server answered with an unknown address type";
        return r;
    }
    // `needed` counts from the start of the reply and can grow between calls. An IPv4 reply needs
    // 3 + 7 = 10; a domain reply first asks for 5 bytes, then for 18 once the length byte says 11.
    // Bytes beyond it do not belong to the reply.
    r.needed = 3 + length;
    if (!known || size < r.needed)
        return r;
    r.bound = readAddress(data + 3);
    r.status = Status::Done;
    return r;
}

std::string replyText(uint8_t code) {
    switch (code) {
        case 1:
            return "the SOCKS server failed";
        case 2:
            return "the SOCKS server's rules do not allow the connection";
        case 3:
            return "the network is unreachable from the SOCKS server";
        case 4:
            return "the host is unreachable from the SOCKS server";
        case 5:
            return "the connection was refused at the destination";
        case 6:
            return "the connection timed out at the SOCKS server";
        case 7:
            return "the SOCKS server does not support the command";
        case 8:
            return "the SOCKS server does not support the address type";
        default:
            // Codes without a text of their own keep their number in the message.
            return "the SOCKS server answered with error " + std::to_string(code);
    }
}

void appendUdpHeader(std::vector<uint8_t>& out, const Address& target) {
    // Two reserved bytes come first. The header is appended to `out`, so the payload has to be
    // added after this call.
    out.push_back(0);
    out.push_back(0);
    out.push_back(0);  // fragment number: whole datagrams only
    appendAddress(out, target);
}

bool parseUdpHeader(const uint8_t* data, size_t size, Datagram* out) {
    // A nonzero third byte marks a fragment, which is rejected rather than reassembled.
    if (size < 4 || data[0] != 0 || data[1] != 0 || data[2] != 0)
        return false;
    bool known = false;
    const size_t length = addressLength(data + 3, size - 3, &known);
    // A datagram arrives whole, so a short header is an error here and not a reason to wait. A
    // header that fills the datagram exactly is accepted, with an empty payload.
    if (!known || length == 0 || 3 + length > size)
        return false;
    out->from = readAddress(data + 3);
    // Behind an IPv4 address the payload starts at 3 + 7 = 10. `out` is untouched when parsing
    // fails.
    out->payloadOffset = 3 + length;
    return true;
}

}  // namespace tundra::engine::socks5

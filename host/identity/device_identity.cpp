/*
 * Turns two sources of machine identity, the firmware's SMBIOS table and machine-id text, into the
 * same 16-byte Uuid, and formats such a value as text. Both readers work only on the data passed
 * in and return nullopt for malformed or blank input, so a caller can go on to its next source.
 */
#include "device_identity.h"

#include <algorithm>

namespace deviceidentity {

std::optional<Uuid> systemUuidFromTable(std::span<const uint8_t> rsmb) {
    if (rsmb.size() < 8)
        return std::nullopt;
    // Little-endian: the bytes 00 01 00 00 mean 256.
    const uint32_t declared = uint32_t(rsmb[4]) | uint32_t(rsmb[5]) << 8 | uint32_t(rsmb[6]) << 16 |
                              uint32_t(rsmb[7]) << 24;
    // The walk never trusts the declared length beyond the bytes actually present.
    const size_t end = std::min<size_t>(rsmb.size(), size_t(8) + declared);
    size_t pos = 8;
    while (pos < end) {
        if (end - pos < 2)
            return std::nullopt;
        const uint8_t type = rsmb[pos];
        const uint8_t length = rsmb[pos + 1];
        // The structure header alone takes four bytes; a smaller length is malformed, and zero
        // could stall the walk.
        if (length < 4)
            return std::nullopt;
        if (length > end - pos)
            return std::nullopt;  // formatted part crosses the end
        // The UUID fills offsets 8 to 23, so this length keeps it inside the formatted part.
        if (type == 1 && length > 24) {
            const uint8_t* u = &rsmb[pos + 8];
            bool allZero = true, allOnes = true;
            for (int i = 0; i < 16; ++i) {
                allZero = allZero && u[i] == 0x00;
                allOnes = allOnes && u[i] == 0xFF;
            }
            // All zeros or all ones mean that no UUID is set; many machines would share such a
            // value.
            if (allZero || allOnes)
                return std::nullopt;
            // Bytes 33 22 11 00 55 44 77 66 become 00 11 22 33 44 55 66 77; the last eight keep
            // their order.
            static constexpr int kOrder[16] = {3, 2, 1,  0,  5,  4,  7,  6,
                                               8, 9, 10, 11, 12, 13, 14, 15};
            Uuid out;
            for (int i = 0; i < 16; ++i)
                out[i] = u[kOrder[i]];
            return out;
        }
        // Past the formatted part, then past the string set and its two closing zero bytes.
        pos += length;
        while (pos + 1 < end && !(rsmb[pos] == 0 && rsmb[pos + 1] == 0))
            ++pos;
        if (pos + 1 >= end)
            return std::nullopt;  // string set crosses the end
        pos += 2;
    }
    return std::nullopt;
}

std::optional<Uuid> uuidFromMachineId(const std::string& text) {
    std::string hex;
    for (char c : text) {
        // Skipped anywhere, so dashed and plain forms give the same bytes.
        if (c == '\n' || c == '\r' || c == ' ' || c == '-')
            continue;
        hex.push_back(c);
    }
    if (hex.size() != 32)
        return std::nullopt;
    Uuid out;
    for (int i = 0; i < 16; ++i) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            char c = hex[2 * i + k];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0)
                return std::nullopt;
            v = v * 16 + d;
        }
        out[i] = static_cast<uint8_t>(v);
    }
    bool allZero = true;
    for (uint8_t b : out)
        allZero = allZero && b == 0;
    // A blank id would be the same on every machine that has one.
    if (allZero)
        return std::nullopt;
    return out;
}

std::string formatUuid(const Uuid& u) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s.push_back('-');
        // High half first: 0xAB gives A, then B.
        s.push_back(kHex[u[i] >> 4]);
        s.push_back(kHex[u[i] & 15]);
    }
    return s;
}

}  // namespace deviceidentity

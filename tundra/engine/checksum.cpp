#include "checksum.h"

#include <cstring>

#include <lwip/arch.h>

namespace tundra::engine::checksum {

namespace {

// Ones' complement sum of the bytes as 16-bit words in memory order (the machine's own byte
// order), folded to 16 bits. The sum does not depend on the word size, so 32-bit words are added
// into 64-bit sums that cannot overflow for any packet, in a loop the compiler turns into vector
// additions; the result in the other byte order is the same sum byte-swapped.
uint16_t memoryOrderSum(const uint8_t* data, size_t length) {
    uint64_t acc[4] = {};
    size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        uint32_t w[4];
        std::memcpy(w, data + i, sizeof w);
        for (int k = 0; k < 4; ++k)
            acc[k] += w[k];
    }
    uint64_t sum = acc[0] + acc[1] + acc[2] + acc[3];
    for (; i + 4 <= length; i += 4) {
        uint32_t w;
        std::memcpy(&w, data + i, sizeof w);
        sum += w;
    }
    if (i < length) {
        uint32_t w = 0;  // the tail, padded with zero bytes after it
        std::memcpy(&w, data + i, length - i);
        sum += w;
    }
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

uint16_t toBigEndianOrder(uint16_t memoryOrder) {
    uint8_t bytes[2];
    std::memcpy(bytes, &memoryOrder, 2);
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace

uint32_t add(const uint8_t* data, size_t length, uint32_t sum) {
    uint64_t acc = uint64_t{sum} + toBigEndianOrder(memoryOrderSum(data, length));
    while (acc >> 32)
        acc = (acc & 0xffffffffu) + (acc >> 32);
    return static_cast<uint32_t>(acc);
}

uint16_t finish(uint32_t sum) {
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

uint32_t pseudoHeader(uint32_t source, uint32_t destination, uint8_t protocol, uint16_t length) {
    uint64_t acc = (source >> 16) + (source & 0xffff) + (destination >> 16) +
                   (destination & 0xffff) + protocol + length;
    while (acc >> 32)
        acc = (acc & 0xffffffffu) + (acc >> 32);
    return static_cast<uint32_t>(acc);
}

uint16_t update16(uint16_t checksum, uint16_t before, uint16_t after) {
    // HC' = ~(~HC + ~m + m'): never yields the -0 that plain subtraction can give.
    uint32_t sum = static_cast<uint16_t>(~checksum) +
                   static_cast<uint32_t>(static_cast<uint16_t>(~before)) + after;
    return finish(sum);
}

uint16_t update32(uint16_t checksum, uint32_t before, uint32_t after) {
    checksum =
        update16(checksum, static_cast<uint16_t>(before >> 16), static_cast<uint16_t>(after >> 16));
    return update16(checksum, static_cast<uint16_t>(before), static_cast<uint16_t>(after));
}

}  // namespace tundra::engine::checksum

// lwIP verifies the checksum of every segment it receives and sums every segment it sends
// through this function, which Debian's library calls through its procedure linkage table. Its
// own version adds two bytes at a time and was the largest single cost of the engine on a fast
// upload; the programs that run the engine define it here, and the library's calls come here.
// Same contract: the sum of the data as 16-bit words in memory order, folded, not inverted.
extern "C" u16_t lwip_standard_chksum(const void* dataptr, int len) {
    if (len <= 0)
        return 0;
    return tundra::engine::checksum::memoryOrderSum(static_cast<const uint8_t*>(dataptr),
                                                    static_cast<size_t>(len));
}

#include "checksum.h"

namespace tundra::engine::checksum {

uint32_t add(const uint8_t* data, size_t length, uint32_t sum) {
    // 64-bit accumulator: no carry handling inside the loop.
    uint64_t acc = sum;
    size_t i = 0;
    for (; i + 1 < length; i += 2)
        acc += static_cast<uint32_t>(data[i]) << 8 | data[i + 1];
    if (i < length)
        acc += static_cast<uint32_t>(data[i]) << 8;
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

#pragma once

// The Internet checksum (ones' complement sum of 16-bit big-endian words) for IPv4, TCP and UDP,
// in full and as the incremental update used when the address translation rewrites a header.

#include <cstddef>
#include <cstdint>

namespace tundra::engine::checksum {

// Adds `length` bytes to a running sum (not yet folded). An odd length pads with a zero byte, so
// only the last piece of a chain may be odd.
uint32_t add(const uint8_t* data, size_t length, uint32_t sum = 0);

// Folds the carries in and inverts: the value that goes into a header.
uint16_t finish(uint32_t sum);

// Sum of the IPv4 pseudo header of a TCP or UDP segment (addresses in host order).
uint32_t pseudoHeader(uint32_t source, uint32_t destination, uint8_t protocol, uint16_t length);

// The checksum after one 16-bit word of the covered data changed from `before` to `after`.
uint16_t update16(uint16_t checksum, uint16_t before, uint16_t after);
// The same for a 32-bit value (an address).
uint16_t update32(uint16_t checksum, uint32_t before, uint32_t after);

}  // namespace tundra::engine::checksum

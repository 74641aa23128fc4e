#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Byte totals of the machine's network interfaces, for the status report's traffic figure.
namespace traffic {

// Exact arithmetic for totals: a sum of many 64-bit counters never wraps here.
using Total = unsigned __int128;
using Difference = __int128;

struct InterfaceRow {
    uint64_t inOctets = 0;
    uint64_t outOctets = 0;
    uint64_t inUcastOctets = 0;
    uint64_t outUcastPkts = 0;
    std::array<uint8_t, 6> hardwareAddress{};
};

// Rows with all four counters above zero count; of rows sharing a hardware address only the
// first (an adapter and its filter layers count once).
Total sumRows(const std::vector<InterfaceRow>& rows);

// The platform's interface rows; empty when the table cannot be read.
std::vector<InterfaceRow> readInterfaceRows();

// The total of these rows, written as "ALL BYTES : <total>" to `out` when there are rows.
Total totalOf(const std::vector<InterfaceRow>& rows, std::ostream& out);

// The same for this machine's interfaces.
Total total(std::ostream& out);

std::string toDecimal(Total value);
std::string hardwareKey(const std::array<uint8_t, 6>& address);

}  // namespace traffic

#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Byte totals of the machine's network interfaces, for the status report's traffic figure.
namespace traffic {

// An exact unsigned 128-bit count kept as two 64-bit halves, so that a sum of many 64-bit
// counters never wraps, with no compiler extension (MSVC and 32-bit targets have no __int128).
class Total {
public:
    constexpr Total(uint64_t low = 0) : m_high(0), m_low(low) {}
    constexpr Total(uint64_t high, uint64_t low) : m_high(high), m_low(low) {}

    constexpr uint64_t high() const { return m_high; }
    constexpr uint64_t low() const { return m_low; }

    // Modulo 2^128, which no sum of interface counters comes near.
    constexpr Total& operator+=(Total other) {
        const uint64_t low = m_low + other.m_low;
        m_high += other.m_high + (low < m_low ? 1 : 0);
        m_low = low;
        return *this;
    }
    friend constexpr Total operator+(Total a, Total b) { return a += b; }
    // For a >= b; anything else wraps modulo 2^128.
    friend constexpr Total operator-(Total a, Total b) {
        const uint64_t borrow = a.m_low < b.m_low ? 1 : 0;
        return Total(a.m_high - b.m_high - borrow, a.m_low - b.m_low);
    }
    // The high half first: the order of the numbers.
    friend constexpr auto operator<=>(const Total&, const Total&) = default;

private:
    uint64_t m_high;
    uint64_t m_low;
};

// a − b, or 0 when the total went down (counters restarted or an adapter went away).
constexpr Total growth(Total current, Total previous) {
    return current > previous ? current - previous : Total(0);
}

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

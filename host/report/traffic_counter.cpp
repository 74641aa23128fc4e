/*
 * Turns interface rows into one 128-bit byte total. total() reads the rows and hands them to
 * totalOf(), which adds them up through sumRows() and writes the decimal figure to the given
 * stream. Nothing is kept between calls, so a caller that wants growth must hold the earlier total
 * itself.
 */
#include "traffic_counter.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "core_control.h"

namespace traffic {

std::string hardwareKey(const std::array<uint8_t, 6>& a) {
    // Six two-digit pairs, five colons and the terminating zero make 18.
    char key[18];
    std::snprintf(key, sizeof key, "%02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4],
                  a[5]);
    return key;
}

Total sumRows(const std::vector<InterfaceRow>& rows) {
    Total sum = 0;
    std::unordered_set<std::string> seen;
    for (const InterfaceRow& row : rows) {
        if (row.inOctets == 0 || row.outOctets == 0 || row.inUcastOctets == 0 ||
            row.outUcastPkts == 0)
            continue;
        // insert() reports false for an address already seen. The zero check runs first, so a
        // skipped row does not use up its address for a later row that counts.
        if (!seen.insert(hardwareKey(row.hardwareAddress)).second)
            continue;
        sum += Total(row.inOctets);
        sum += Total(row.outOctets);
    }
    return sum;
}

std::string toDecimal(Total value) {
    // Long division by 10 over four 32-bit limbs, most significant first: each step divides a
    // remainder below 10 joined to one limb, which fits in 64 bits.
    uint32_t limbs[4] = {uint32_t(value.high() >> 32), uint32_t(value.high()),
                         uint32_t(value.low() >> 32), uint32_t(value.low())};
    std::string digits;
    // Digits come out lowest first: 120 gives 0, 2, 1, reversed at the end. The zero test follows
    // the push, so a value of 0 still yields one digit.
    for (;;) {
        uint64_t remainder = 0;
        bool zero = true;
        for (uint32_t& limb : limbs) {
            const uint64_t part = (remainder << 32) | limb;
            limb = uint32_t(part / 10);
            remainder = part % 10;
            zero = zero && limb == 0;
        }
        digits.push_back(static_cast<char>('0' + remainder));
        if (zero)
            break;
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

Total total(std::ostream& out) {
    return totalOf(readInterfaceRows(), out);
}

Total totalOf(const std::vector<InterfaceRow>& rows, std::ostream& out) {
    if (rows.empty())
        return 0;
    Total sum = sumRows(rows);
    writeDiagnosticLine(out, "ALL BYTES : " + toDecimal(sum));
    return sum;
}

}  // namespace traffic

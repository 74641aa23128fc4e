#include "traffic_counter.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "core_control.h"

namespace traffic {

std::string hardwareKey(const std::array<uint8_t, 6>& a) {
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
        if (!seen.insert(hardwareKey(row.hardwareAddress)).second)
            continue;
        sum += Total(row.inOctets) + Total(row.outOctets);
    }
    return sum;
}

std::string toDecimal(Total value) {
    if (value == 0)
        return "0";
    std::string digits;
    while (value > 0) {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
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

// Interface counters from the real GetIfTable2 under Wine, and the exact 128-bit sums (two
// 64-bit halves with carry) by table.

#include <cstdio>
#include <sstream>

#include "check.h"
#include "traffic_counter.h"

using traffic::Total;

TEST_CASE(realInterfaceTable) {
    const auto rows = traffic::readInterfaceRows();
    std::printf("  %zu interface rows\n", rows.size());
    CHECK(!rows.empty());  // Wine lists at least the loopback interface
    std::ostringstream out;
    const Total first = traffic::total(out);
    const Total second = traffic::total(out);
    CHECK(second >= first);  // counters only grow
    if (traffic::sumRows(rows) > Total(0))
        CHECK(out.str().rfind("ALL BYTES : ", 0) == 0);
}

TEST_CASE(carryAcrossTheHalves) {
    const uint64_t max = UINT64_MAX;
    struct Row {
        std::vector<traffic::InterfaceRow> rows;
        Total sum;
        const char* decimal;
    };
    const Row table[] = {
        {{}, Total(0), "0"},
        {{{max, 1, 1, 1, {1}}}, Total(1, 0), "18446744073709551616"},
        {{{max, max, 1, 1, {1}}}, Total(1, max - 1), "36893488147419103230"},
        {{{max, max, 1, 1, {1}}, {max, max, 1, 1, {2}}, {max, 2, 1, 1, {3}}},
         Total(4, max - 2),
         "92233720368547758077"},
        // A repeated hardware address counts once, a row without unicast packets not at all.
        {{{10, 20, 1, 1, {4}}, {max, max, 1, 1, {4}}, {max, max, 1, 0, {5}}}, Total(30), "30"},
    };
    for (const Row& r : table) {
        const Total sum = traffic::sumRows(r.rows);
        CHECK(sum == r.sum);
        CHECK_EQ(traffic::toDecimal(sum), std::string(r.decimal));
    }
    CHECK_EQ(traffic::toDecimal(Total(max, max)),
             std::string("340282366920938463463374607431768211455"));
    CHECK_EQ(traffic::toDecimal(Total(0, 10)), std::string("10"));
}

TEST_CASE(growthBorrowsAndClamps) {
    const uint64_t max = UINT64_MAX;
    CHECK(traffic::growth(Total(1, 5), Total(0, max)) == Total(6));
    CHECK(traffic::growth(Total(2, 0), Total(1, 1)) == Total(0, max));
    CHECK(traffic::growth(Total(7), Total(7)) == Total(0));
    CHECK(traffic::growth(Total(0, max), Total(1, 0)) == Total(0));  // went down: 0
    CHECK(Total(1, 0) > Total(0, max));
}

TEST_MAIN()

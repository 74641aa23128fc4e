// Windows: the interface table of the IP helper.

// winsock2.h before windows.h (iphlpapi.h pulls it in), or the old winsock.h clashes with it.
#include <winsock2.h>

#include <ws2ipdef.h>

#include <iphlpapi.h>
#include <netioapi.h>

#include <cstring>

#include "../../report/traffic_counter.h"

namespace traffic {

std::vector<InterfaceRow> readInterfaceRows() {
    std::vector<InterfaceRow> rows;
    MIB_IF_TABLE2* table = nullptr;
    if (GetIfTable2(&table) != NO_ERROR || !table)
        return rows;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IF_ROW2& r = table->Table[i];
        InterfaceRow row;
        row.inOctets = r.InOctets;
        row.outOctets = r.OutOctets;
        row.inUcastOctets = r.InUcastOctets;
        row.outUcastPkts = r.OutUcastPkts;
        // The first six bytes whatever PhysicalAddressLength says (the buffer holds 32).
        std::memcpy(row.hardwareAddress.data(), r.PhysicalAddress, row.hardwareAddress.size());
        rows.push_back(row);
    }
    FreeMibTable(table);
    return rows;
}

}  // namespace traffic

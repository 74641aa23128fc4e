// The SMBIOS walk over arbitrary firmware tables: it must stay inside the buffer (AddressSanitizer
// sees every byte past it) and give the same answer twice.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "device_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so any read past the end is caught.
    std::vector<uint8_t> table(data, data + size);
    auto first = deviceidentity::systemUuidFromTable(table);
    auto second = deviceidentity::systemUuidFromTable(table);
    if (first != second)
        std::abort();
    if (first) {
        bool zero = true, ones = true;
        for (uint8_t b : *first)
            zero = zero && b == 0, ones = ones && b == 0xFF;
        if (zero || ones)
            std::abort();
        if (deviceidentity::formatUuid(*first).size() != 36)
            std::abort();
    }
    return 0;
}

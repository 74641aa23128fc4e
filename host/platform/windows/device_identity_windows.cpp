// Windows: the 'RSMB' firmware table straight from the system.

#include <windows.h>

#include <vector>

#include "../../identity/device_identity.h"

namespace deviceidentity {

std::string readFirmwareTable() {
    const DWORD rsmb = 'RSMB';
    UINT size = GetSystemFirmwareTable(rsmb, 0, nullptr, 0);
    if (size == 0)
        return {};
    std::string buffer(size, '\0');
    UINT got = GetSystemFirmwareTable(rsmb, 0, buffer.data(), size);
    if (got == 0 || got > size)
        return {};
    buffer.resize(got);
    return buffer;
}

std::optional<Uuid> readDeviceIdentity() {
    const std::string table = readFirmwareTable();
    return systemUuidFromTable(
        std::span(reinterpret_cast<const uint8_t*>(table.data()), table.size()));
}

}  // namespace deviceidentity

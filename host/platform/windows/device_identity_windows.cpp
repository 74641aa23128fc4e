// Windows: the 'RSMB' firmware table straight from the system. Where the firmware has no usable
// UUID (many virtual machines), the installation's MachineGuid stands in, as /etc/machine-id does
// on Linux.

#include <windows.h>

#include <vector>

#include "../../identity/device_identity.h"
#include "wide_text.h"

namespace deviceidentity {

namespace {

// The provider signature 'RSMB' as the 32-bit value Windows expects (0x52534D42), spelled out:
// a multi-character literal is implementation-defined and a warning under -Werror.
constexpr DWORD kRawSmbios = (DWORD('R') << 24) | (DWORD('S') << 16) | (DWORD('M') << 8) | 'B';
static_assert(kRawSmbios == 0x52534D42);

std::string machineGuid() {
    const wchar_t* key = L"SOFTWARE\\Microsoft\\Cryptography";
    wchar_t value[64] = {};
    DWORD size = sizeof value;
    // The 64-bit view: a 32-bit process would otherwise read a redirected key without the value.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"MachineGuid", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                     nullptr, value, &size) != ERROR_SUCCESS)
        return {};
    return platform::utf8FromWide(value);
}

}  // namespace

std::string readFirmwareTable() {
    const UINT size = GetSystemFirmwareTable(kRawSmbios, 0, nullptr, 0);
    if (size == 0)
        return {};
    std::string buffer(size, '\0');
    const UINT got = GetSystemFirmwareTable(kRawSmbios, 0, buffer.data(), size);
    if (got == 0 || got > size)
        return {};
    buffer.resize(got);
    return buffer;
}

std::optional<Uuid> readDeviceIdentity() {
    const std::string table = readFirmwareTable();
    if (auto uuid = systemUuidFromTable(
            std::span(reinterpret_cast<const uint8_t*>(table.data()), table.size())))
        return uuid;
    return uuidFromMachineId(machineGuid());
}

}  // namespace deviceidentity

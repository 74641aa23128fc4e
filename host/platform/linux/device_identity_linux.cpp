// Linux: the kernel exposes the raw SMBIOS structure table (root only) and its entry point; they
// are wrapped in the same header Windows' firmware table call returns. Where the firmware gives no
// usable UUID, an id derived from /etc/machine-id (stable for the installation's life) stands in;
// the machine id itself is never handed out, as systemd asks of programs.

#include <fstream>
#include <sstream>

#include "../../identity/device_identity.h"

namespace deviceidentity {
namespace {

std::string readFile(const char* path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {};
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

std::string readFirmwareTable() {
    std::string table = readFile("/sys/firmware/dmi/tables/DMI");
    if (table.empty())
        return {};
    std::string entry = readFile("/sys/firmware/dmi/tables/smbios_entry_point");
    uint8_t major = 0, minor = 0;
    if (entry.size() >= 8 && entry.compare(0, 5, "_SM3_") == 0) {
        major = static_cast<uint8_t>(entry[7]);
        minor = static_cast<uint8_t>(entry[8 < entry.size() ? 8 : 7]);
    } else if (entry.size() >= 8 && entry.compare(0, 4, "_SM_") == 0) {
        major = static_cast<uint8_t>(entry[6]);
        minor = static_cast<uint8_t>(entry[7]);
    }
    const uint32_t n = static_cast<uint32_t>(table.size());
    std::string out = {0,
                       static_cast<char>(major),
                       static_cast<char>(minor),
                       0,
                       static_cast<char>(n & 0xFF),
                       static_cast<char>((n >> 8) & 0xFF),
                       static_cast<char>((n >> 16) & 0xFF),
                       static_cast<char>((n >> 24) & 0xFF)};
    return out + table;
}

std::optional<Uuid> readDeviceIdentity() {
    const std::string table = readFirmwareTable();
    if (auto uuid = systemUuidFromTable(
            std::span(reinterpret_cast<const uint8_t*>(table.data()), table.size())))
        return uuid;
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
        if (auto id = appSpecificIdFromMachineId(readFile(path)))
            return id;
    return std::nullopt;
}

}  // namespace deviceidentity

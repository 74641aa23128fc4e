#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The machine's identity for the service: the SMBIOS system UUID, independent of the user, the
// installation and the network adapters.
namespace deviceidentity {

using Uuid = std::array<uint8_t, 16>;

// Walks a firmware table in the 'RSMB' layout (8-byte header: method, major, minor, revision,
// table length LE32; then the structure table) and returns the type-1 system UUID with its first
// three fields turned to big-endian order. Every read stays inside the buffer.
std::optional<Uuid> systemUuidFromTable(std::span<const uint8_t> rsmb);

// Reads /etc/machine-id style text (32 hex digits) as 16 bytes.
std::optional<Uuid> uuidFromMachineId(const std::string& text);

// An identity for this program derived from the machine id, which is not to be shown to others
// itself: the first 16 bytes of HMAC-SHA256 over the machine id's 16 bytes, keyed with
// kMachineIdAppKey. Stable for the installation, useless for telling its machine id.
std::optional<Uuid> appSpecificIdFromMachineId(const std::string& text);

// Names this program among the users of the machine id. An application id, not a secret: it is
// the same in every copy of the program, and knowing it reveals no machine's id.
inline constexpr uint8_t kMachineIdAppKey[16] = {0x05, 0x9a, 0xb6, 0x1c, 0xa0, 0x52, 0x97, 0x78,
                                                 0xb4, 0x7b, 0x16, 0xb1, 0xc3, 0xc8, 0x56, 0x72};

// "00112233-4455-6677-8899-AABBCCDDEEFF"
std::string formatUuid(const Uuid& uuid);

// The platform's firmware table in the 'RSMB' layout; empty when it cannot be read.
std::string readFirmwareTable();

// The identity of this machine: the firmware's system UUID, else (where the firmware has none,
// as in many virtual machines) the program's id derived from the operating system's machine id;
// nullopt when neither exists.
std::optional<Uuid> readDeviceIdentity();

}  // namespace deviceidentity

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

// "00112233-4455-6677-8899-AABBCCDDEEFF"
std::string formatUuid(const Uuid& uuid);

// The platform's firmware table in the 'RSMB' layout; empty when it cannot be read.
std::string readFirmwareTable();

// The identity of this machine: the firmware's system UUID, else (where the firmware has none,
// as in many virtual machines) the operating system's machine id; nullopt when neither exists.
std::optional<Uuid> readDeviceIdentity();

}  // namespace deviceidentity

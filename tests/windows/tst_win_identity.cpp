// The device identity under Wine: the 'RSMB' firmware table (Wine builds one from the Linux
// machine's DMI data where that is readable) or, where it has no usable UUID, the MachineGuid
// fallback; and what the UI module reads about the system.

#include <windows.h>

#include <cstdio>
#include <string>

#include "check.h"
#include "device_identity.h"
#include "shell/device_info.h"

namespace {

std::string registryMachineGuid() {
    wchar_t value[64] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                     RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return {};
    std::string out;
    for (const wchar_t* c = value; *c; ++c)
        out.push_back(static_cast<char>(*c >= L'a' && *c <= L'f' ? *c - 32 : *c));
    return out;
}

// A file of the Linux machine through Wine's Z: drive, upper-cased, without its line end.
std::string linuxFile(const wchar_t* path) {
    FILE* f = _wfopen(path, L"rb");
    if (f == nullptr)
        return {};
    char buffer[64] = {};
    const size_t n = fread(buffer, 1, sizeof buffer - 1, f);
    fclose(f);
    std::string out(buffer, n);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    for (char& c : out)
        c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c);
    return out;
}

}  // namespace

TEST_CASE(firmwareTableOrFallback) {
    using namespace deviceidentity;
    const std::string table = readFirmwareTable();
    if (!table.empty()) {
        // The header's declared length fits the bytes that came back.
        CHECK(table.size() >= 8);
        const uint32_t declared = uint8_t(table[4]) | uint8_t(table[5]) << 8 |
                                  uint8_t(table[6]) << 16 | uint32_t(uint8_t(table[7])) << 24;
        CHECK(declared <= table.size() - 8);
    }
    const auto fromTable = systemUuidFromTable(
        std::span(reinterpret_cast<const uint8_t*>(table.data()), table.size()));
    const auto identity = readDeviceIdentity();
    CHECK(identity.has_value());
    if (!identity)
        return;
    const std::string text = formatUuid(*identity);
    CHECK_EQ(text.size(), size_t(36));
    CHECK(text != "00000000-0000-0000-0000-000000000000");
    CHECK_EQ(formatUuid(*readDeviceIdentity()), text);  // the same every time
    std::printf("  firmware table: %zu bytes; identity %s from the %s\n", table.size(),
                text.c_str(), fromTable ? "firmware table" : "MachineGuid fallback");
    if (fromTable) {
        CHECK_EQ(text, formatUuid(*fromTable));
        // Wine fills the table from the Linux machine's DMI data, or without it from
        // /etc/machine-id copied byte for byte (so its first three fields read turned around).
        const std::string product = linuxFile(L"Z:\\sys\\class\\dmi\\id\\product_uuid");
        const std::string machine = linuxFile(L"Z:\\etc\\machine-id");
        if (!product.empty()) {
            CHECK_EQ(text, product);
        } else if (machine.size() == 32) {
            const auto raw = uuidFromMachineId(machine);
            CHECK(raw.has_value());
            if (raw) {
                Uuid stored;
                static constexpr int kOrder[16] = {3, 2, 1,  0,  5,  4,  7,  6,
                                                   8, 9, 10, 11, 12, 13, 14, 15};
                for (int i = 0; i < 16; ++i)
                    stored[i] = (*raw)[kOrder[i]];
                CHECK_EQ(text, formatUuid(stored));
            }
        }
    } else {
        CHECK_EQ(text, registryMachineGuid());
    }
}

TEST_CASE(systemDescription) {
    const DeviceInfo info = currentDeviceInfo();
    std::printf("  product \"%s\", user \"%s\", computer \"%s\"\n", info.productName.c_str(),
                info.userName.c_str(), info.computerName.c_str());
    CHECK(info.productName.rfind("Microsoft Windows", 0) == 0 ||
          info.productName.rfind("Windows", 0) == 0);
    CHECK(!info.userName.empty());
    CHECK(!info.computerName.empty());
}

TEST_MAIN()

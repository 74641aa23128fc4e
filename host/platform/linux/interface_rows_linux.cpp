// Linux: interface counters from sysfs (/sys/class/net/<name>/statistics), which are 64-bit
// (the link statistics getifaddrs hands out are 32-bit and wrap at 4 GiB). Linux keeps no
// unicast-only octet counter, so the received bytes stand for it and the sent packets for the
// unicast packet count. The loopback interface is left out: Windows' interface table counts no
// loopback traffic either, and local traffic (the core's own SOCKS hop) is not the user's.

#include "interface_rows_linux.h"

#include <net/if.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace traffic {
namespace {

std::string firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A decimal (or, with base 16, "0x"-prefixed hexadecimal) number; 0 when unreadable.
uint64_t number(const std::filesystem::path& path, int base = 10) {
    std::string text = firstLine(path);
    if (base == 16 && text.rfind("0x", 0) == 0)
        text.erase(0, 2);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// "52:54:00:12:34:56" (longer addresses are cut to six bytes; none, as on a tunnel, is zeros).
std::array<uint8_t, 6> hardwareAddress(const std::string& text) {
    std::array<uint8_t, 6> address{};
    size_t at = 0;
    for (size_t i = 0; i < address.size() && at + 2 <= text.size(); ++i, at += 3) {
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(text.data() + at, text.data() + at + 2, value, 16);
        if (error != std::errc() || end != text.data() + at + 2)
            return {};
        address[i] = static_cast<uint8_t>(value);
        if (at + 2 < text.size() && text[at + 2] != ':')
            return {};
    }
    return address;
}

}  // namespace

std::vector<InterfaceRow> interfaceRowsIn(const std::string& netClassFolder) {
    namespace fs = std::filesystem;
    std::vector<std::pair<uint64_t, InterfaceRow>> indexed;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(netClassFolder, ec)) {
        const fs::path dir = entry.path();
        if (number(dir / "flags", 16) & IFF_LOOPBACK)
            continue;
        const fs::path stats = dir / "statistics";
        InterfaceRow row;
        row.inOctets = number(stats / "rx_bytes");
        row.outOctets = number(stats / "tx_bytes");
        row.inUcastOctets = row.inOctets;
        row.outUcastPkts = number(stats / "tx_packets");
        row.hardwareAddress = hardwareAddress(firstLine(dir / "address"));
        indexed.emplace_back(number(dir / "ifindex"), row);
    }
    std::stable_sort(indexed.begin(), indexed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<InterfaceRow> rows;
    rows.reserve(indexed.size());
    for (auto& [index, row] : indexed)
        rows.push_back(row);
    return rows;
}

std::vector<InterfaceRow> readInterfaceRows() {
    return interfaceRowsIn("/sys/class/net");
}

}  // namespace traffic

/*
 * Keeps the server list and the package list as tables in code. Each ServerCatalog starts with its
 * own copy of the default servers, changes their flags in place by id, and returns to the defaults
 * on reset(). The packages are one constant list shared by all callers, from which findPackage()
 * hands out copies.
 */
#include "catalog.h"

namespace {

QList<ServerEntry> defaultEntries() {
    auto entry = [](const char* id, const char* name, const char* icon, const char* type,
                    const char* cat, const char* sub, const char* traffic, const char* country,
                    const char* city) {
        ServerEntry e;
        e.id = QString::fromLatin1(id);
        e.name = QString::fromLatin1(name);
        e.icon = QString::fromLatin1(icon);
        e.type = QString::fromLatin1(type);
        e.catname = QString::fromLatin1(cat);
        e.subname = QString::fromLatin1(sub);
        e.trafficType = QString::fromLatin1(traffic);
        e.country = QString::fromLatin1(country);
        e.city = QString::fromLatin1(city);
        return e;
    };
    // Position matters as well as id, since indexOf() exposes it: an entry inserted in the middle
    // shifts the index of those after it.
    return {
        entry("1", "Germany", "de.png", "free", "AUTO", "Automatic", "full", "Germany",
              "Frankfurt"),
        entry("2", "Netherlands", "nl.png", "free", "AUTO", "Automatic", "half", "Netherlands",
              "Amsterdam"),
        entry("3", "Finland", "fi.png", "test", "TEST", "Test servers", "full", "Finland",
              "Helsinki"),
        entry("4", "France", "fr.png", "vip", "EUROPE", "Europe", "full", "France", "Paris"),
        entry("5", "Japan", "jp.png", "vip", "ASIA", "Asia", "half", "Japan", "Tokyo"),
        entry("6", "Canada", "ca.png", "vip", "AMERICA", "America", "full", "Canada", "Toronto"),
        entry("7", "Sweden", "se.png", "free", "EUROPE", "Europe", "full", "Sweden", "Stockholm"),
    };
}

}  // namespace

ServerCatalog::ServerCatalog() : m_entries(defaultEntries()) {}

int ServerCatalog::indexOf(const QString& id) const {
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == id)
            return i;
    }
    return -1;
}

// Removed and inactive entries are found as well, so callers check the flags. The pointer leads
// into the list and must not be kept across reset(), which replaces the entries.
const ServerEntry* ServerCatalog::find(const QString& id) const {
    const int i = indexOf(id);
    return i < 0 ? nullptr : &m_entries[i];
}

bool ServerCatalog::setActive(const QString& id, bool active) {
    const int i = indexOf(id);
    if (i < 0)
        return false;
    m_entries[i].active = active;
    return true;
}

bool ServerCatalog::setRemoved(const QString& id, bool removed) {
    const int i = indexOf(id);
    if (i < 0)
        return false;
    m_entries[i].removed = removed;
    return true;
}

void ServerCatalog::reset() {
    m_entries = defaultEntries();
}

// Prices are JSON values because some are numbers and one is a string, and each keeps its type.
// Package 1 allows 50 * kGiB, which is 53687091200 bytes, for 30 days.
const QList<PackageDef>& packages() {
    constexpr qint64 kGiB = 1024LL * 1024 * 1024;
    static const QList<PackageDef> list = {
        {1, "Pkg1Name", "Pkg1Desc", 250000, "Toman", 30, 50 * kGiB},
        {2, "Pkg2Name", "Pkg2Desc", 690000, "Toman", 90, 200 * kGiB},
        {3, "Pkg3Name", "Pkg3Desc", "49.90", "USD", 365, -1},
        {4, "Pkg4Name", nullptr, 99, nullptr, 0, -1},
    };
    return list;
}

std::optional<PackageDef> findPackage(int id) {
    for (const PackageDef& p : packages()) {
        if (p.id == id)
            return p;
    }
    return std::nullopt;
}

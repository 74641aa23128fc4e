#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// What the service offers: its servers (which scenarios may withdraw or remove) and its
// subscription packages.

struct ServerEntry {
    QString id, name, icon, type, catname, subname, trafficType;
    QString country, city;  // for the location answer while connected to it
    bool active = true;     // "inactive" entries are withdrawn but still listed
    bool removed = false;   // removed entries are not listed at all
};

class ServerCatalog {
public:
    ServerCatalog();

    const QList<ServerEntry>& entries() const { return m_entries; }
    const ServerEntry* find(const QString& id) const;
    // Index of the entry in the catalog, which also picks its exit server.
    int indexOf(const QString& id) const;
    bool setActive(const QString& id, bool active);
    bool setRemoved(const QString& id, bool removed);
    void reset();

private:
    QList<ServerEntry> m_entries;
};

struct PackageDef {
    int id;
    const char* nameKey;
    const char* descriptionKey;  // nullptr: the entry has no description
    nlohmann::ordered_json price;
    const char* unit;     // nullptr: no unit
    int days;             // 0: a subscription without end
    qint64 trafficLimit;  // -1: not limited
};

const QList<PackageDef>& packages();
std::optional<PackageDef> findPackage(int id);

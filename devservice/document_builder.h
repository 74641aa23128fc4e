#pragma once

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "account_store.h"
#include "exit_servers.h"
#include "service_settings.h"

class ServerCatalog;

// Builds the configuration document for one caller: USER follows the caller's account (or the
// anonymous device), SERVERS carries working core configurations for the servers the account
// may use, and texts are in the caller's language. Patches (RFC 7386 merge patches, from
// --document and from scenario controls) are applied over the result in order.
class DocumentBuilder {
public:
    using Json = nlohmann::ordered_json;

    DocumentBuilder(const ServiceSettings& settings, const ServerCatalog& catalog);

    void setExitServers(QList<ExitServerInfo> exits) { m_exits = std::move(exits); }
    void setBasePatch(Json patch) { m_basePatch = std::move(patch); }
    void addPatch(Json patch) { m_patches.push_back(std::move(patch)); }
    void clearPatches() { m_patches.clear(); }
    Json patches() const;

    // `accountGone`: the caller's token belongs to a deleted account.
    Json build(const std::optional<Account>& account, bool accountGone, const QString& lang,
               qint64 now) const;

    // The SOCKS port the clients' configurations listen on: the patched SOCKSPORT, if any.
    quint16 socksPort() const;
    // Whether an account may use a server of this type ("free", "test" or paid).
    static bool mayUse(const QString& type, const std::optional<Account>& account, qint64 now);

private:
    Json mainConfig(const QString& lang) const;
    Json user(const std::optional<Account>& account, bool accountGone, qint64 now) const;
    Json servers(const std::optional<Account>& account, qint64 now) const;
    Json packageList(const QString& lang) const;

    const ServiceSettings& m_settings;
    const ServerCatalog& m_catalog;
    QList<ExitServerInfo> m_exits;
    std::optional<Json> m_basePatch;
    std::vector<Json> m_patches;
};

#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <string>

// The v2ray (v4 JSON) configurations of the exit servers and of the clients that reach them.
namespace coreconfig {

using Json = nlohmann::ordered_json;

// An exit server: VMess in on a loopback port, freedom out.
Json exitServer(quint16 port, const QString& uuid);

// A client: SOCKS in on 127.0.0.1:socksPort, VMess out to the exit server, a log section that
// the client may rewrite, and DNS servers given as IP addresses.
Json client(quint16 socksPort, quint16 exitPort, const QString& uuid,
            const QStringList& dnsServers);

// Compact JSON text, as Base64: the form a server entry carries.
std::string toBase64(const Json& config);

}  // namespace coreconfig

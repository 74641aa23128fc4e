/*
 * Builds the two ends of a VMess link as JSON and packs a configuration into text. The server's
 * inbound and the client's outbound meet only when both are given the same exit port and uuid;
 * alterId is 0 on both sides and has to stay equal. No state is kept and the arguments are not
 * checked.
 */
#include "core_config.h"

#include <QByteArray>

namespace coreconfig {

// Json::array is spelled out because nested braces alone leave nlohmann to choose between list and
// object, and these sections must be lists even with one element.
Json exitServer(quint16 port, const QString& uuid) {
    return Json{
        {"log", {{"loglevel", "warning"}}},
        {"inbounds",
         Json::array(
             {{{"tag", "vmess-in"},
               {"listen", "127.0.0.1"},
               {"port", port},
               {"protocol", "vmess"},
               {"settings",
                {{"clients", Json::array({{{"id", uuid.toStdString()}, {"alterId", 0}}})}}}}})},
        {"outbounds",
         Json::array({{{"tag", "direct"}, {"protocol", "freedom"}, {"settings", Json::object()}}})},
    };
}

Json client(quint16 socksPort, quint16 exitPort, const QString& uuid,
            const QStringList& dnsServers) {
    // Starts as an array so that an empty dnsServers gives [] and not null.
    Json dns = Json::array();
    for (const QString& s : dnsServers)
        dns.push_back(s.toStdString());
    return Json{
        {"log", {{"loglevel", "warning"}}},
        {"dns", {{"servers", dns}}},
        {"inbounds", Json::array({{{"tag", "socks-in"},
                                   {"listen", "127.0.0.1"},
                                   {"port", socksPort},
                                   {"protocol", "socks"},
                                   {"settings", {{"auth", "noauth"}, {"udp", true}}}}})},
        {"outbounds",
         Json::array(
             {{{"tag", "proxy"},
               {"protocol", "vmess"},
               {"settings",
                {{"vnext", Json::array({{{"address", "127.0.0.1"},
                                         {"port", exitPort},
                                         {"users", Json::array({{{"id", uuid.toStdString()},
                                                                 {"alterId", 0},
                                                                 {"security", "auto"}}})}}})}}}}})},
    };
}

// dump() without an indent writes no line breaks; it throws if a string in the configuration is
// not valid UTF-8.
std::string toBase64(const Json& config) {
    return QByteArray::fromStdString(config.dump()).toBase64().toStdString();
}

}  // namespace coreconfig

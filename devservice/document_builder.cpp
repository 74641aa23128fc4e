/*
 * Assembles the configuration document from account, catalog, packages and texts, then lays the
 * patches over it. The server configurations are Base64 text that a merge patch cannot reach into,
 * so socksPort() reads the patches beforehand and a valid patched SOCKSPORT ends up inside them
 * too. The caller passes the time in seconds as `now`, so one document judges VIP, test time and
 * server access at the same moment.
 */
#include "document_builder.h"

#include <QByteArray>

#include "catalog.h"
#include "core_config.h"
#include "texts.h"
#include "tovren_version.h"

namespace {

using Json = nlohmann::ordered_json;

// Where a configuration points when no exit server runs: a loopback port nothing listens on.
constexpr quint16 kNoExitPort = 9;

std::string str(qint64 n) {
    return std::to_string(n);
}

std::string base64(const std::string& text) {
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

}  // namespace

DocumentBuilder::DocumentBuilder(const ServiceSettings& settings, const ServerCatalog& catalog)
    : m_settings(settings), m_catalog(catalog) {}

// The base patch goes first so that scenario patches can override it. clearPatches() leaves the
// base patch in place. The list is a copy, rebuilt on each call.
DocumentBuilder::Json DocumentBuilder::patches() const {
    Json list = Json::array();
    if (m_basePatch)
        list.push_back(*m_basePatch);
    for (const Json& p : m_patches)
        list.push_back(p);
    return list;
}

// Starts from the configured port and lets each patch with a usable value replace it, so the last
// valid one wins. With 10808 configured and patches of "2080", 70000 and "abc", the result is
// 2080: 70000 is out of range and "abc" does not parse.
quint16 DocumentBuilder::socksPort() const {
    quint16 port = m_settings.socksPort;
    for (const Json& p : patches()) {
        if (!p.is_object() || !p.contains("MAIN_CONFIG") || !p["MAIN_CONFIG"].is_object())
            continue;
        // value() returns a temporary, and binding it to a const reference keeps it alive for the
        // rest of the loop body. A patch without the key yields null, which is skipped below.
        const Json& value = p["MAIN_CONFIG"].value("SOCKSPORT", Json());
        bool ok = false;
        const uint n = value.is_string()
                           ? QString::fromStdString(value.get<std::string>()).toUInt(&ok)
                       : value.is_number_unsigned() ? (ok = true, value.get<uint>())
                                                    : 0;
        if (ok && n > 0 && n < 65536)
            port = static_cast<quint16>(n);
    }
    return port;
}

// The order of the tests is the rule: free servers are open even to anonymous callers, anything
// else needs an ACTIVE account, and VIP then opens every type. Test time ends exactly at
// testUntil: with testUntil 1000 a test server is allowed at 999 and refused at 1000.
bool DocumentBuilder::mayUse(const QString& type, const std::optional<Account>& account,
                             qint64 now) {
    if (type == QLatin1String("free"))
        return true;
    if (!account || account->status != QLatin1String("ACTIVE"))
        return false;
    if (account->isVip(now))
        return true;
    return type == QLatin1String("test") && account->testUntil > now;
}

DocumentBuilder::Json DocumentBuilder::build(const std::optional<Account>& account,
                                             bool accountGone, const QString& lang,
                                             qint64 now) const {
    Json doc = {
        {"USER", user(account, accountGone, now)},
        {"MAIN_CONFIG", mainConfig(lang)},
        {"SERVERS", servers(account, now)},
        {"PACKAGES", packageList(lang)},
    };
    // Applied in order, so a later patch wins. In a merge patch null removes a key and an array
    // replaces the old one whole, so patching SERVERS means giving the full list.
    for (const Json& patch : patches())
        doc.merge_patch(patch);
    return doc;
}

// Numbers and flags are sent as strings here, so a new entry should follow suit. The notice text
// is Base64 while the footer and slides are plain.
DocumentBuilder::Json DocumentBuilder::mainConfig(const QString& lang) const {
    // webBase already ends in a slash, so the download paths are appended without one.
    const std::string web = m_settings.webBase.toStdString();
    QStringList dns = m_settings.dnsServers;
    return {
        {"UPDATEWAIT", "5"},
        {"SLIDER_STATUS", "ACTIVE"},
        {"CLEAR_CACHE", "3"},
        {"PAYMENT", "ACTIVE"},
        {"URL", web},
        {"VERSION", std::string(TOVREN_VERSION_NAME) + "." + TOVREN_BUILD_NUMBER},
        {"U_WINDOWS", web + "download/windows"},
        {"U_GOOGLE_PLAY", web + "download/android"},
        {"U_APPSTORE", web + "download/ios"},
        {"NOTICES_STATUS", "INACTIVE"},
        {"NOTICES_ID", "1"},
        {"NOTICES_TEXT", base64(texts::get("Notice", lang))},
        {"FOOT_TEXT", texts::get("Footer", lang)},
        {"COUNTRY_CODE", "US"},
        {"WHATSAPP", "+15555550100"},
        {"TELEGRAM", "tovren_support"},
        {"INSTAGRAM", "tovren"},
        {"EMAIL", "support@example.com"},
        {"SLIDE1_TITLE", texts::get("Slide1Title", lang)},
        {"SLIDE2_TITLE", texts::get("Slide2Title", lang)},
        {"SLIDE3_TITLE", texts::get("Slide3Title", lang)},
        {"SLIDE1_TEXT", texts::get("Slide1Text", lang)},
        {"SLIDE2_TEXT", texts::get("Slide2Text", lang)},
        {"SLIDE3_TEXT", texts::get("Slide3Text", lang)},
        {"ROUTINGMODE", "global"},
        {"MTU", "1500"},
        {"SOCKSPORT", str(socksPort())},
        {"LOCAL_DNS", "127.0.0.1"},
        {"LOCAL_DNS_PORT", "10853"},
        {"DNS", dns.join(QLatin1Char(',')).toStdString()},
        {"PREF_PREFER_IPV6", "false"},
        {"SINGMEM", "128"},
        {"SING_WS", "false"},
        {"SING_NDR", "false"},
        {"SING_EAR", "false"},
        {"NEPTNSIP", "10.255.0.2"},
        {"NEPTSUBNIP", "255.255.255.0"},
        {"NEIPv4SettingsIP", "10.255.0.2"},
        {"NEIPv6SettingsIP", "fd00:255::2"},
        {"NEIPv6PrefixL", "64"},
        {"IOSLDIP", "10.255.0.1"},
        {"XMEMLIMIT", "128"},
    };
}

DocumentBuilder::Json DocumentBuilder::user(const std::optional<Account>& account, bool accountGone,
                                            qint64 now) const {
    // Every key gets a default first, so anonymous callers and deleted accounts receive the same
    // set of fields as a signed-in one.
    Json u = {
        {"STATUS", accountGone ? "INACTIVE" : "ACTIVE"},
        {"VIP", "FALSE"},
        {"EXPIRE_D", "0"},
        {"EXPIRE_H", "0"},
        {"TEST_TIME", "0"},
        {"TEST_CONSUM", "0"},
        {"NAME", ""},
        {"USERNAME", ""},
        {"E", ""},
        {"EV", "FALSE"},
        {"DID", ""},
        {"ICN", "I"},
        {"TRAFFIC_USAGE", "0"},
        {"TRAFFIC_LIMIT", "UNLIMITED"},
        {"SHOWRELOAD", "Y"},
        {"SHOWLOG", "Y"},
        {"IOP", "N"},
        {"BC", "N"},
    };
    // A deleted account leaves with INACTIVE and the blank defaults, so none of its stored data is
    // sent.
    if (!account || accountGone)
        return u;
    const Account& a = *account;
    u["STATUS"] = a.status == QLatin1String("ACTIVE") ? "ACTIVE" : "INACTIVE";
    const bool vip = a.isVip(now);
    u["VIP"] = vip ? "TRUE" : "FALSE";
    // A pending payment hides the real expiry, but the VIP flag above still follows isVip(). A
    // vipUntil of -1 means no end, and an expired or absent VIP keeps the "0" defaults.
    if (a.pendingPayment) {
        u["EXPIRE_D"] = "PENDING";
        u["EXPIRE_H"] = "PENDING";
    } else if (a.vipUntil == -1) {
        u["EXPIRE_D"] = "UNLIMITED";
        u["EXPIRE_H"] = "UNLIMITED";
    } else if (vip) {
        // Whole days, then whole hours of the rest, both rounded down: 100000 seconds left give 1
        // day and 3 hours. In the last hour both fields read 0 although VIP is still TRUE.
        const qint64 left = a.vipUntil - now;
        u["EXPIRE_D"] = str(left / 86400);
        u["EXPIRE_H"] = str((left % 86400) / 3600);
    }
    u["TEST_TIME"] = str(a.testUntil);
    u["TEST_CONSUM"] = str(a.testConsumed);
    u["NAME"] = a.name.toStdString();
    u["USERNAME"] = a.username.toStdString();
    u["E"] = a.email.toStdString();
    u["EV"] = a.emailVerified ? "TRUE" : "FALSE";
    u["DID"] = a.displayId();
    u["TRAFFIC_USAGE"] = str(a.trafficUsage);
    // A negative limit means none. Without VIP the field reads UNLIMITED whatever limit is stored.
    u["TRAFFIC_LIMIT"] = vip && a.trafficLimit >= 0 ? str(a.trafficLimit) : "UNLIMITED";
    return u;
}

DocumentBuilder::Json DocumentBuilder::servers(const std::optional<Account>& account,
                                               qint64 now) const {
    Json list = Json::array();
    // Read once before the loop, since each call copies and walks all patches.
    const quint16 socks = socksPort();
    const QList<ServerEntry>& entries = m_catalog.entries();
    // The index also counts removed entries, so an entry keeps its exit server when another is
    // removed. With two exits, entries 0, 1 and 2 use exits 0, 1 and 0, and entry 2 stays on exit
    // 0 after entry 1 is gone.
    for (int i = 0; i < entries.size(); ++i) {
        const ServerEntry& e = entries[i];
        if (e.removed)
            continue;
        std::string config;
        // A server the caller may not use is still listed, with an empty config, so the client can
        // show it.
        if (mayUse(e.type, account, now)) {
            const bool haveExit = !m_exits.isEmpty();
            // The haveExit test also keeps the modulo from dividing by zero when no exit server
            // runs.
            const ExitServerInfo exit = haveExit ? m_exits[i % m_exits.size()] : ExitServerInfo{};
            config = coreconfig::toBase64(coreconfig::client(
                socks, haveExit ? exit.port : kNoExitPort,
                haveExit ? exit.uuid : QStringLiteral("00000000-0000-0000-0000-000000000000"),
                m_settings.dnsServers));
        }
        list.push_back({
            {"id", e.id.toStdString()},
            {"name", e.name.toStdString()},
            {"icon", e.icon.toStdString()},
            {"config", config},
            {"core", "xray"},
            {"type", e.type.toStdString()},
            {"status", e.active ? "active" : "inactive"},
            {"traffic_type", e.trafficType.toStdString()},
            {"catname", e.catname.toStdString()},
            {"subname", e.subname.toStdString()},
        });
    }
    return list;
}

// description and punit are left out, not sent as null, when a package has none.
DocumentBuilder::Json DocumentBuilder::packageList(const QString& lang) const {
    Json list = Json::array();
    for (const PackageDef& p : packages()) {
        Json entry = {{"id", str(p.id)}, {"name", texts::get(p.nameKey, lang)}};
        if (p.descriptionKey)
            entry["description"] = texts::get(p.descriptionKey, lang);
        entry["price"] = p.price;
        if (p.unit)
            entry["punit"] = p.unit;
        list.push_back(std::move(entry));
    }
    return list;
}

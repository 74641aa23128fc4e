#include "vpn_manager.h"

#include <array>
#include <charconv>
#include <map>

#include "config_document.h"
#include "preference_store.h"

using viewhost::EncodableMap;
using viewhost::EncodableValue;

namespace {

// The service settings handed to the host as they stand, in the order of the Start map.
constexpr std::array<const char*, 19> kMainConfigTexts = {
    "ROUTINGMODE",    "MTU",        "SOCKSPORT",        "LOCAL_DNS",
    "LOCAL_DNS_PORT", "DNS",        "PREF_PREFER_IPV6", "UPDATEWAIT",
    "SINGMEM",        "SING_WS",    "SING_NDR",         "SING_EAR",
    "NEPTNSIP",       "NEPTSUBNIP", "NEIPv4SettingsIP", "NEIPv6SettingsIP",
    "NEIPv6PrefixL",  "IOSLDIP",    "XMEMLIMIT"};

constexpr int32_t kDefaultUpdateWait = 5;

}  // namespace

int32_t parseUpdateWait(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+') {
        ++begin;  // from_chars takes "-" but not "+"
        if (begin == end || *begin < '0' || *begin > '9')
            return kDefaultUpdateWait;
    }
    int32_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return kDefaultUpdateWait;
    return value;
}

VpnManager::VpnManager(viewhost::BinaryMessenger& messenger, PreferenceStore& store,
                       ClientIdentity& identity, Translate translate)
    : m_channel(messenger, kChannelName),
      m_store(store),
      m_identity(identity),
      m_translate(std::move(translate)),
      m_configCore(*this, store) {}

QCoro::Task<bool> VpnManager::sTART(QPointer<QObject> screen) {
    // Everything that can make the start fail is read before anything is sent to the host.
    const std::string url = m_store.getString(pref::kUrl).value_or("");
    const std::string token = m_store.getProtected(pref::kToken).value_or("");
    const std::string serverId = m_store.getString(pref::kConnectedServerId).value_or("");
    const std::string serverName = m_store.getString(pref::kConnectedServerName).value_or("");
    const auto storedConfig = m_store.getString(pref::kConnectedServerConfig);
    const auto core = m_store.getString(pref::kConnectedServerCore);
    if (!storedConfig)
        throw StartPreconditionError("no configuration for the connected server");
    if (!core)
        throw StartPreconditionError("no core named for the connected server");

    const auto document = configdoc::read(m_store);
    const configdoc::Json noDocument = configdoc::Json::object();
    const configdoc::Json& mainConfig =
        configdoc::section(document ? *document : noDocument, "MAIN_CONFIG");
    std::map<std::string, std::string, std::less<>> settings;
    for (const char* key : kMainConfigTexts) {
        auto it = mainConfig.find(key);
        if (it == mainConfig.end() || !it->is_string())
            throw StartPreconditionError(std::string("service setting ") + key +
                                         " is missing or not a text");
        settings[key] = it->get<std::string>();
    }
    const bool showLog =
        configdoc::text(configdoc::section(document ? *document : noDocument, "USER"), "SHOWLOG") ==
        "Y";
    if (!screen)
        co_return false;

    const std::string deviceId = co_await m_identity.deviceID();
    if (!screen)
        co_return false;
    const std::string userAgent = co_await m_identity.userAgent();
    if (!screen)
        co_return false;

    // The DNS servers come from the configuration as stored, before any log rewrite.
    const std::string dns = m_configCore.getDNS(*core, *storedConfig, settings["DNS"]);
    std::string serverConfig = *storedConfig;
    std::string logDir = "N";
    if (showLog) {
        serverConfig = co_await m_configCore.editConfig(*core, *storedConfig);
        if (!screen)
            co_return false;
        logDir = co_await m_configCore.getConfigPath();
    }
    if (!screen)
        co_return false;

    auto translate = [this](std::string_view key) {
        return m_translate ? m_translate(key) : std::string(key);
    };
    // Keys in the order of the wire contract; every value a text except UPDATEWAIT.
    EncodableMap args;
    args.append("APPNAME", translate("APPNAME"));
    args.append("APPURL", url);
    args.append("TOKEN", token);
    args.append("DEVICEID", deviceId);
    args.append("VERSION", ClientIdentity::versionText());
    args.append("UA", userAgent);
    args.append("APP", ClientIdentity::appType());
    args.append("SERVERID", serverId);
    args.append("SERVERNAME", serverName);
    args.append("SERVERCONFIG", serverConfig);
    args.append("SERVERCORE", *core);
    for (const char* key : {"ROUTINGMODE", "MTU", "SOCKSPORT", "LOCAL_DNS", "LOCAL_DNS_PORT"})
        args.append(key, settings[key]);
    args.append("DNS", dns);
    args.append("PREF_PREFER_IPV6", settings["PREF_PREFER_IPV6"]);
    args.append("UPDATEWAIT", parseUpdateWait(settings["UPDATEWAIT"]));
    args.append("CONNTEXT", translate("NotfyConnectedVpn"));
    for (const char* key :
         {"SINGMEM", "SING_WS", "SING_NDR", "SING_EAR", "NEPTNSIP", "NEPTSUBNIP",
          "NEIPv4SettingsIP", "NEIPv6SettingsIP", "NEIPv6PrefixL", "IOSLDIP", "XMEMLIMIT"})
        args.append(key, settings[key]);
    args.append("LOGDIR", logDir);

    co_return co_await m_channel.invokeMethod<bool>("Start", std::move(args));
}

QCoro::Task<bool> VpnManager::sTOP() {
    const bool stopped = co_await m_channel.invokeMethod<bool>("Stop");
    // Not awaited: the deletion swallows its own failures.
    (void)m_configCore.deleteConfig();
    co_return stopped;
}

QCoro::Task<bool> VpnManager::isRunning() {
    co_return co_await m_channel.invokeMethod<bool>("IsRunning");
}

QCoro::Task<bool> VpnManager::checkPermission() {
    co_return co_await m_channel.invokeMethod<bool>("CheckPermission");
}

QCoro::Task<bool> VpnManager::addPermission() {
    co_return co_await m_channel.invokeMethod<bool>("AddPermission");
}

QCoro::Task<bool> VpnManager::openVpnSetting() {
    co_return co_await m_channel.invokeMethod<bool>("OpenVpnSetting");
}

QCoro::Task<bool> VpnManager::splash() {
    co_return co_await m_channel.invokeMethod<bool>("Splash");
}

QCoro::Task<std::string> VpnManager::cacheDir() {
    co_return co_await m_channel.invokeMethod<std::string>("CacheDir");
}

BridgeDeviceIdSource::BridgeDeviceIdSource(viewhost::BinaryMessenger& messenger)
    : m_channel(messenger, VpnManager::kChannelName) {}

QCoro::Task<std::string> BridgeDeviceIdSource::hostDeviceId() {
    co_return co_await m_channel.invokeMethod<std::string>("DEVICEID");
}

/*
 * Gathers what a connection start needs from the preference store, the client identity and the
 * stored document, and sends it to the host as one method call; the other operations are single
 * calls whose result goes straight back. sTART checks the stored values first, then waits for the
 * identity and, with logging on, for the log path and the edited configuration. The calling screen
 * can be destroyed during these waits, so it is checked again after each of them.
 */
#include "connection/vpn_manager.h"

#include <array>
#include <charconv>
#include <map>
#include <optional>

#include "bridge_contract.h"
#include "shell/config_document.h"
#include "shell/preference_store.h"

namespace {

// The service settings the Start call needs, each a text of the document.
constexpr std::array<const char*, 19> kMainConfigTexts = {
    "ROUTINGMODE",    "MTU",        "SOCKSPORT",        "LOCAL_DNS",
    "LOCAL_DNS_PORT", "DNS",        "PREF_PREFER_IPV6", "UPDATEWAIT",
    "SINGMEM",        "SING_WS",    "SING_NDR",         "SING_EAR",
    "NEPTNSIP",       "NEPTSUBNIP", "NEIPv4SettingsIP", "NEIPv6SettingsIP",
    "NEIPv6PrefixL",  "IOSLDIP",    "XMEMLIMIT"};

constexpr int32_t kDefaultUpdateWait = 5;

}  // namespace

// The whole text has to be a number: "7" and "+7" give 7 and "-3" gives -3, while "", " 7", "7s"
// and a value beyond int32 give the default of 5.
int32_t parseUpdateWait(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+') {
        ++begin;  // from_chars takes "-" but not "+"
        // Without this check "+-3" would pass as -3, since from_chars accepts the minus sign that
        // follows.
        if (begin == end || *begin < '0' || *begin > '9')
            return kDefaultUpdateWait;
    }
    int32_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // position has to be compared as well.
    if (ec != std::errc() || ptr != end)
        return kDefaultUpdateWait;
    return value;
}

// m_configCore is declared last, so the channel, store and translator are already built when it
// receives *this. The store and the identity are kept by reference and have to outlive this
// object.
VpnManager::VpnManager(viewhost::BinaryMessenger& messenger, PreferenceStore& store,
                       ClientIdentity& identity, Translate translate)
    : m_channel(messenger, bridge::kChannelName),
      m_store(store),
      m_identity(identity),
      m_translate(std::move(translate)),
      m_configCore(*this, store) {}

// As this is a coroutine, a StartPreconditionError reaches the caller when the task is awaited.
// The object itself has to stay alive until the task ends, because its members are used after
// every wait.
QCoro::Task<bool> VpnManager::sTART(QPointer<QObject> screen) {
    // Everything that can make the start fail is read before anything is sent to the host.
    const std::string url = m_store.getString(pref::kUrl).value_or("");
    // A missing URL, token, server id or server name goes out as an empty text; of the connected
    // server's values, only its configuration and core can stop the start.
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
    // An empty object stands in for a missing document, so the lookups need no case of their own.
    // It is a named local because mainConfig may refer to it until the settings are copied.
    const configdoc::Json noDocument = configdoc::Json::object();
    const configdoc::Json& mainConfig =
        configdoc::section(document ? *document : noDocument, "MAIN_CONFIG");
    std::map<std::string, std::string, std::less<>> settings;
    for (const char* key : kMainConfigTexts) {
        auto it = mainConfig.find(key);
        // A setting stored as a number is refused too: MTU has to be "1500", not 1500.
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
    // "N" is sent as LOGDIR whenever the log is off or has no folder.
    std::string logDir = "N";
    if (showLog) {
        // Without the host's folder there is nowhere to write the log: the connection starts
        // without it, on the configuration as stored.
        std::optional<std::string> logPath;
        // Only the missing folder is forgiven; any other exception ends the start, and so does one
        // from editConfig below.
        try {
            logPath = co_await m_configCore.getConfigPath();
        } catch (const CacheDirUnavailable&) {
        }
        if (!screen)
            co_return false;
        if (logPath) {
            serverConfig = co_await m_configCore.editConfig(*core, *storedConfig);
            if (!screen)
                co_return false;
            // Set only once the configuration has been edited, so the folder and the matching
            // configuration go out together.
            logDir = std::move(*logPath);
        }
    }
    if (!screen)
        co_return false;

    // Without a translator the key itself is the text, so APPNAME goes out as "APPNAME".
    auto translate = [this](std::string_view key) {
        return m_translate ? m_translate(key) : std::string(key);
    };
    bridge::StartValues values;
    // The service settings keep their document keys on the wire and go as the document has them.
    for (const bridge::StartField& field : bridge::kStartFields)
        if (auto it = settings.find(field.key); field.text && it != settings.end())
            values.*field.text = it->second;
    values.APPNAME = translate("APPNAME");
    values.APPURL = url;
    values.TOKEN = token;
    values.DEVICEID = deviceId;
    values.VERSION = ClientIdentity::versionText();
    values.UA = userAgent;
    values.APP = ClientIdentity::appType();
    values.SERVERID = serverId;
    values.SERVERNAME = serverName;
    values.SERVERCONFIG = serverConfig;
    values.SERVERCORE = *core;
    // Assigned after the loop, so the result of getDNS replaces any DNS text copied from the
    // document.
    values.DNS = dns;
    // Unlike the other settings, a text that cannot be used does not stop the start here but
    // becomes 5.
    values.UPDATEWAIT = parseUpdateWait(settings["UPDATEWAIT"]);
    values.CONNTEXT = translate("NotfyConnectedVpn");
    values.LOGDIR = logDir;

    // The screen no longer matters from here on: the host has been asked to start, and its answer
    // is returned even if the screen goes.
    co_return co_await m_channel.invokeMethod<bool>(bridge::method::kStart, values.toMap());
}

QCoro::Task<bool> VpnManager::sTOP() {
    // If this call fails, its exception leaves the function and the deletion below is not started;
    // an answer of false still lets it run.
    const bool stopped = co_await m_channel.invokeMethod<bool>(bridge::method::kStop);
    // Not awaited: the deletion swallows its own failures.
    (void)m_configCore.deleteConfig();
    co_return stopped;
}

QCoro::Task<bool> VpnManager::isRunning() {
    co_return co_await m_channel.invokeMethod<bool>(bridge::method::kIsRunning);
}

QCoro::Task<bool> VpnManager::checkPermission() {
    co_return co_await m_channel.invokeMethod<bool>(bridge::method::kCheckPermission);
}

QCoro::Task<bool> VpnManager::addPermission() {
    co_return co_await m_channel.invokeMethod<bool>(bridge::method::kAddPermission);
}

QCoro::Task<bool> VpnManager::openVpnSetting() {
    co_return co_await m_channel.invokeMethod<bool>(bridge::method::kOpenVpnSetting);
}

QCoro::Task<bool> VpnManager::splash() {
    co_return co_await m_channel.invokeMethod<bool>(bridge::method::kSplash);
}

QCoro::Task<std::string> VpnManager::cacheDir() {
    co_return co_await m_channel.invokeMethod<std::string>(bridge::method::kCacheDir);
}

// Opens a channel object of its own under the name VpnManager uses, so it does not depend on a
// VpnManager existing.
BridgeDeviceIdSource::BridgeDeviceIdSource(viewhost::BinaryMessenger& messenger)
    : m_channel(messenger, bridge::kChannelName) {}

QCoro::Task<std::string> BridgeDeviceIdSource::hostDeviceId() {
    co_return co_await m_channel.invokeMethod<std::string>(bridge::method::kDeviceId);
}

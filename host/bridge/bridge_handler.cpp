#include "bridge_handler.h"

#include "connection_settings.h"
#include "core_control.h"

using viewhost::EncodableMap;
using viewhost::EncodableValue;

namespace {

// A text value of the Start map; a missing key or another type reads as the empty text.
std::string text(const EncodableMap* map, const char* key) {
    if (!map)
        return {};
    const EncodableValue* v = map->find(key);
    const std::string* s = v ? v->getIf<std::string>() : nullptr;
    return s ? *s : std::string();
}

int32_t integer(const EncodableMap* map, const char* key) {
    if (!map)
        return 0;
    const EncodableValue* v = map->find(key);
    if (!v)
        return 0;
    if (const int32_t* i = v->getIf<int32_t>())
        return *i;
    if (const int64_t* l = v->getIf<int64_t>())
        return static_cast<int32_t>(*l);
    return 0;
}

}  // namespace

BridgeHandler::BridgeHandler(ConnectionSettings& settings, CoreControl& core, Hooks hooks)
    : m_settings(settings), m_core(core), m_hooks(std::move(hooks)) {}

void BridgeHandler::attach(viewhost::MethodChannel& channel) {
    channel.setMethodCallHandler(
        [this](const viewhost::MethodCall& call, std::unique_ptr<viewhost::MethodResult> result) {
            handle(call, std::move(result));
        });
}

void BridgeHandler::start(const EncodableValue& arguments) {
    const EncodableMap* m = arguments.getIf<EncodableMap>();
    ConnectionValues v;
    v.APPNAME = text(m, "APPNAME");
    v.APPURL = text(m, "APPURL");
    v.TOKEN = text(m, "TOKEN");
    v.DEVICEID = text(m, "DEVICEID");
    v.VERSION = text(m, "VERSION");
    v.UA = text(m, "UA");
    v.APP = text(m, "APP");
    v.SERVERID = text(m, "SERVERID");
    v.SERVERNAME = text(m, "SERVERNAME");
    v.SERVERCONFIG = text(m, "SERVERCONFIG");
    v.SERVERCORE = text(m, "SERVERCORE");
    v.ROUTINGMODE = text(m, "ROUTINGMODE");
    v.MTU = text(m, "MTU");
    v.SOCKSPORT = text(m, "SOCKSPORT");
    v.LOCAL_DNS = text(m, "LOCAL_DNS");
    v.LOCAL_DNS_PORT = text(m, "LOCAL_DNS_PORT");
    v.DNS = text(m, "DNS");
    v.PREF_PREFER_IPV6 = text(m, "PREF_PREFER_IPV6");
    v.UPDATEWAIT = integer(m, "UPDATEWAIT");
    v.CONNTEXT = text(m, "CONNTEXT");
    v.SINGMEM = text(m, "SINGMEM");
    v.SING_WS = text(m, "SING_WS");
    v.SING_NDR = text(m, "SING_NDR");
    v.SING_EAR = text(m, "SING_EAR");
    v.NEPTNSIP = text(m, "NEPTNSIP");
    v.NEPTSUBNIP = text(m, "NEPTSUBNIP");
    v.NEIPv4SettingsIP = text(m, "NEIPv4SettingsIP");
    v.NEIPv6SettingsIP = text(m, "NEIPv6SettingsIP");
    v.NEIPv6PrefixL = text(m, "NEIPv6PrefixL");
    v.IOSLDIP = text(m, "IOSLDIP");
    v.XMEMLIMIT = text(m, "XMEMLIMIT");
    v.LOGDIR = text(m, "LOGDIR");
    m_settings.store(std::move(v));
    if (m_hooks.setTrayActive)
        m_hooks.setTrayActive(true);
    m_core.start();
}

void BridgeHandler::stop() {
    if (m_hooks.setTrayActive)
        m_hooks.setTrayActive(false);
    m_core.stop();
    m_settings.reset();
}

void BridgeHandler::handle(const viewhost::MethodCall& call,
                           std::unique_ptr<viewhost::MethodResult> result) {
    const std::string& name = call.method;
    if (name == "AddPermission" || name == "CheckPermission") {
        result->success(EncodableValue(true));
    } else if (name == "Start") {
        start(call.arguments);
        result->success(EncodableValue(true));
    } else if (name == "Stop") {
        stop();
        result->success(EncodableValue(true));
    } else if (name == "IsRunning") {
        result->success(EncodableValue(m_core.isRunning()));
    } else if (name == "OpenVpnSetting") {
        result->success(EncodableValue(true));
    } else if (name == "DEVICEID") {
        result->success(EncodableValue(m_hooks.deviceId()));
    } else if (name == "Splash") {
        result->success(EncodableValue(true));
    } else if (name == "CacheDir") {
        result->success(EncodableValue(m_hooks.cacheDir()));
    } else if (name == "NativeLog") {
        result->success(EncodableValue(true));
    } else {
        result->notImplemented();
    }
}

#pragma once

// The one statement of the bridge between the UI module and the host: the channel's name, its
// method names and the Start call's map. Both sides include this header, so it needs nothing but
// the value codec (no Qt).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "encodable_value.h"

namespace bridge {

inline constexpr char kChannelName[] = "net.brisko.tovren/vpn_manager";

// Method names, compared exactly (case matters).
namespace method {
inline constexpr char kAddPermission[] = "AddPermission";
inline constexpr char kCheckPermission[] = "CheckPermission";
inline constexpr char kStart[] = "Start";
inline constexpr char kStop[] = "Stop";
inline constexpr char kIsRunning[] = "IsRunning";
inline constexpr char kOpenVpnSetting[] = "OpenVpnSetting";
inline constexpr char kDeviceId[] = "DEVICEID";
inline constexpr char kSplash[] = "Splash";
inline constexpr char kCacheDir[] = "CacheDir";
inline constexpr char kNativeLog[] = "NativeLog";
}  // namespace method

// The values of one Start call, fields in wire order. Every value is a text except UPDATEWAIT
// (minutes between status reports, a 32-bit integer). The field names are the wire keys.
struct StartValues {
    std::string APPNAME, APPURL, TOKEN, DEVICEID, VERSION, UA, APP, SERVERID, SERVERNAME,
        SERVERCONFIG, SERVERCORE, ROUTINGMODE, MTU, SOCKSPORT, LOCAL_DNS, LOCAL_DNS_PORT, DNS,
        PREF_PREFER_IPV6;
    int32_t UPDATEWAIT = 0;
    std::string CONNTEXT, SINGMEM, SING_WS, SING_NDR, SING_EAR, NEPTNSIP, NEPTSUBNIP,
        NEIPv4SettingsIP, NEIPv6SettingsIP, NEIPv6PrefixL, IOSLDIP, XMEMLIMIT, LOGDIR;

    bool operator==(const StartValues&) const = default;

    // The Start argument: all 32 keys in wire order.
    viewhost::EncodableMap toMap() const;
    // The host's reading of a Start argument. The UI module always sends every key with its type;
    // a key that is absent or of another type reads as the empty text (or 0), and an int64
    // UPDATEWAIT is narrowed, so a malformed call never stops the handler.
    static StartValues fromMap(const viewhost::EncodableMap& map);
};

// One key of the Start map and the field that holds its value: exactly one of the two members is
// set.
struct StartField {
    std::string_view key;
    std::string StartValues::*text = nullptr;
    int32_t StartValues::*number = nullptr;
};

inline constexpr size_t kStartKeyCount = 32;

// The Start map in wire order: the only place where a key is tied to its field.
inline constexpr std::array<StartField, kStartKeyCount> kStartFields = {{
    {"APPNAME", &StartValues::APPNAME},
    {"APPURL", &StartValues::APPURL},
    {"TOKEN", &StartValues::TOKEN},
    {"DEVICEID", &StartValues::DEVICEID},
    {"VERSION", &StartValues::VERSION},
    {"UA", &StartValues::UA},
    {"APP", &StartValues::APP},
    {"SERVERID", &StartValues::SERVERID},
    {"SERVERNAME", &StartValues::SERVERNAME},
    {"SERVERCONFIG", &StartValues::SERVERCONFIG},
    {"SERVERCORE", &StartValues::SERVERCORE},
    {"ROUTINGMODE", &StartValues::ROUTINGMODE},
    {"MTU", &StartValues::MTU},
    {"SOCKSPORT", &StartValues::SOCKSPORT},
    {"LOCAL_DNS", &StartValues::LOCAL_DNS},
    {"LOCAL_DNS_PORT", &StartValues::LOCAL_DNS_PORT},
    {"DNS", &StartValues::DNS},
    {"PREF_PREFER_IPV6", &StartValues::PREF_PREFER_IPV6},
    {"UPDATEWAIT", nullptr, &StartValues::UPDATEWAIT},
    {"CONNTEXT", &StartValues::CONNTEXT},
    {"SINGMEM", &StartValues::SINGMEM},
    {"SING_WS", &StartValues::SING_WS},
    {"SING_NDR", &StartValues::SING_NDR},
    {"SING_EAR", &StartValues::SING_EAR},
    {"NEPTNSIP", &StartValues::NEPTNSIP},
    {"NEPTSUBNIP", &StartValues::NEPTSUBNIP},
    {"NEIPv4SettingsIP", &StartValues::NEIPv4SettingsIP},
    {"NEIPv6SettingsIP", &StartValues::NEIPv6SettingsIP},
    {"NEIPv6PrefixL", &StartValues::NEIPv6PrefixL},
    {"IOSLDIP", &StartValues::IOSLDIP},
    {"XMEMLIMIT", &StartValues::XMEMLIMIT},
    {"LOGDIR", &StartValues::LOGDIR},
}};

}  // namespace bridge

#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

class PreferenceStore;

// Preference keys of the UI module.
namespace pref {
inline constexpr char kConfig[] = "Config";
inline constexpr char kUrl[] = "URL";
inline constexpr char kToken[] = "TOKEN";
inline constexpr char kDeviceId[] = "DEVICEID";
inline constexpr char kSelectedLang[] = "SELECTEDLANG";
inline constexpr char kSliderShowedAgo[] = "SliderShowedAgo";
inline constexpr char kFirstInstallTime[] = "FirstInstallTime";
inline constexpr char kCleanTimeStamp[] = "CleanTimeStamp";
inline constexpr char kUpdatedTimeStamp[] = "UpdatedTimeStamp";
inline constexpr char kPingUpdatedTimeStamp[] = "PingUpdatedTimeStamp";
inline constexpr char kPingList[] = "PingList";
inline constexpr char kCustomSelectedServer[] = "CustomSelectedServer";
inline constexpr char kConnectedServerId[] = "ConnectedServer_ID";
inline constexpr char kConnectedServerName[] = "ConnectedServer_NAME";
inline constexpr char kConnectedServerIcon[] = "ConnectedServer_ICON";
inline constexpr char kConnectedServerConfig[] = "ConnectedServer_CONFIG";
inline constexpr char kConnectedServerCore[] = "ConnectedServer_CORE";
inline constexpr char kTestedAlert[] = "TestedAlert";
inline constexpr char kNoticesId[] = "NOTICES_ID";
inline constexpr char kVersionId[] = "VERSION_ID";
inline constexpr char kLogStatus[] = "LogStatus";
inline constexpr char kWaitEmailResend[] = "waitemailresend";
inline constexpr char kNotification[] = "Notification";
}  // namespace pref

namespace configdoc {

using Json = nlohmann::ordered_json;

// The stored configuration document as an object, or nullopt when none is stored or the stored
// text is not a JSON object.
std::optional<Json> read(const PreferenceStore& store);

// Stores the decoded reply text of the configuration endpoint, scrambled, as a whole.
void write(PreferenceStore& store, std::string_view documentText);

// Parses text as a JSON object; nullopt for anything else (arrays, strings, garbage).
std::optional<Json> parseObject(std::string_view text);

// An "any, as text" field: strings as they are, numbers in decimal, true/false, and "null" for a
// missing or null value.
std::string anyAsText(const Json& object, std::string_view key);

// A text field: the string, or `fallback` when missing or not a string.
std::string text(const Json& object, std::string_view key, std::string_view fallback = "");

// The object under `key`, or an empty object.
const Json& section(const Json& object, std::string_view key);

// The milliseconds of a time stamp preference; absent counts as 0 (a time long past).
int64_t timeStamp(const PreferenceStore& store, const std::string& key);

}  // namespace configdoc

#pragma once

#include <QCoroTask>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class PreferenceStore;
class VpnManager;

// The pure parts of the core configuration preparation: no Qt, no event loop.
namespace configcore {

using Json = nlohmann::ordered_json;

inline constexpr char kLogFileName[] = "/CoreLog.log";
// clearConfig empties the log only above this size.
inline constexpr int64_t kMaxLogBytes = 1'000'000;

// A dotted-quad IPv4 address or a textual IPv6 address (compressed forms, a link-local address
// with a zone, IPv4-mapped forms), as a whole. Host names never match.
bool isIpLiteral(std::string_view text);

// Base64, then UTF-8, then JSON. nullopt when any step fails.
std::optional<Json> decodeCoreConfig(std::string_view base64);

// The DNS servers named by IP address in the core configuration, joined by ",", else
// `defaultDns`. Xray keeps duplicates; sing-box drops them.
std::string getDNS(std::string_view core, std::string_view configBase64,
                   std::string_view defaultDns);

struct LogRewrite {
    std::string config;        // Base64; the input unchanged when it could not be handled
    bool logReplaced = false;  // the log section now points at the log file
};

// Points the core's own log section at `logPath` when the configuration has logging switched on;
// the `log` key keeps its place. The configuration comes back re-encoded as compact JSON even when
// its log section is left alone, and unchanged when it cannot be read.
LogRewrite rewriteLog(std::string_view core, std::string_view configBase64,
                      std::string_view logPath);

}  // namespace configcore

// The host has no working folder (it answered "ERROR").
class CacheDirUnavailable : public std::runtime_error {
public:
    CacheDirUnavailable() : std::runtime_error("the host has no cache directory") {}
};

// Prepares what a connection start hands to the host and manages the core's log file in the
// host's cache directory.
class ConfigCore {
public:
    ConfigCore(VpnManager& bridge, PreferenceStore& store);

    // The host's cache directory followed by "/CoreLog.log". Bridge failures pass on.
    QCoro::Task<std::string> getConfigPath();

    std::string getDNS(std::string_view core, std::string_view configBase64,
                       std::string_view defaultDns) const {
        return configcore::getDNS(core, configBase64, defaultDns);
    }

    // The configuration with its log section pointed at the log file (see rewriteLog). Deletes the
    // old log file and records that the log is in use. Never fails: on any failure, including the
    // host's, the configuration comes back unchanged.
    QCoro::Task<std::string> editConfig(std::string core, std::string configBase64);

    void setLogStatus(bool inUse);
    // True while the log is in use and a connection runs; otherwise clears a stale status and
    // deletes the file. A failing IsRunning call passes on.
    QCoro::Task<bool> getLogStatus();

    // Deletes the log file if it exists. Never fails, so it may be started without awaiting it.
    QCoro::Task<void> deleteConfig();
    // Empties the log file when it is larger than kMaxLogBytes. Bridge failures pass on.
    QCoro::Task<void> clearConfig();
    // Empties the log file if it exists. Bridge failures pass on.
    QCoro::Task<void> forceClearConfig();

private:
    VpnManager& m_bridge;
    PreferenceStore& m_store;
};

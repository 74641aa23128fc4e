#pragma once

#include <QCoroTask>
#include <functional>
#include <stdexcept>
#include <string>

#include "shell/device_info.h"

class PreferenceStore;

// Where the device identifier comes from when the store has none: the host, over the bridge.
// Throws when the host gives no identifier.
class DeviceIdSource {
public:
    virtual ~DeviceIdSource() = default;
    virtual QCoro::Task<std::string> hostDeviceId() = 0;
};

// The client's identity as every request carries it.
class ClientIdentity {
public:
    ClientIdentity(PreferenceStore& store, DeviceIdSource& source, DeviceInfo device,
                   std::function<std::string()> uiLocaleName,
                   std::function<std::string()> platformLocaleName);

    // The stored identifier, else the host's (stored for next time). Passes the host's error on.
    QCoro::Task<std::string> deviceID();
    QCoro::Task<std::string> userAgent();
    static std::string appType() { return "WINDOWS"; }
    // Version name, ".", build number.
    static std::string versionText();
    // The UI's current language: its locale name cut before the first "_", as one of the
    // interface languages (English for any other).
    std::string languageCode() const;

    PreferenceStore& store() { return m_store; }

private:
    PreferenceStore& m_store;
    DeviceIdSource& m_source;
    DeviceInfo m_device;
    std::function<std::string()> m_uiLocale;
    std::function<std::string()> m_platformLocale;
};

// The user agent text: the literal pieces around the platform values, then every UTF-16 code
// unit outside U+0001..U+007F replaced by "_".
std::string buildUserAgent(const DeviceInfo& device, const std::string& platformLocaleName,
                           const std::string& versionText, const std::string& deviceId);

// "en_US" -> "en"
std::string localeLanguage(const std::string& localeName);

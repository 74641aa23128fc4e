/*
 * Produces the identity values that requests carry: device identifier, user agent, version and
 * language. The identifier comes from the store or, failing that, from the host, and the user
 * agent is built around it. Two locale sources are kept apart: the platform's goes into the user
 * agent, the interface's into the language code.
 */
#include "shell/client_identity.h"

#include <QDebug>
#include <algorithm>
#include <cctype>

#include "shell/config_document.h"
#include "shell/languages.h"
#include "shell/preference_store.h"
#include "shell/text_codec.h"
#include "tovren_version.h"

std::string localeLanguage(const std::string& localeName) {
    // Without an underscore the search gives npos and the whole name is kept: "C" stays "C".
    return localeName.substr(0, localeName.find('_'));
}

std::string buildUserAgent(const DeviceInfo& d, const std::string& platformLocaleName,
                           const std::string& versionText, const std::string& deviceId) {
    std::string lang = localeLanguage(platformLocaleName);
    // The unsigned char parameter matters, since toupper is undefined for negative char values.
    std::transform(lang.begin(), lang.end(), lang.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string raw = "Windows " + d.productName + "-" + d.displayVersion + "; " +
                      d.registeredOwner + "-" + d.userName + "; " + d.computerName + "; " +
                      d.productId + "; " + lang + "; " + versionText + "; " + deviceId;
    std::string out;
    out.reserve(raw.size());
    textcodec::forEachUtf16Unit(raw, [&](char16_t c) {
        // Works per UTF-16 unit, so "é" becomes one underscore and a character outside the basic
        // plane becomes two. The result is plain ASCII.
        out.push_back(c >= 0x01 && c <= 0x7F ? static_cast<char>(c) : '_');
    });
    return out;
}

ClientIdentity::ClientIdentity(PreferenceStore& store, DeviceIdSource& source, DeviceInfo device,
                               std::function<std::string()> uiLocaleName,
                               std::function<std::string()> platformLocaleName)
    : m_store(store),
      m_source(source),
      m_device(std::move(device)),
      m_uiLocale(std::move(uiLocaleName)),
      m_platformLocale(std::move(platformLocaleName)) {}

QCoro::Task<std::string> ClientIdentity::deviceID() {
    // An empty stored identifier counts as missing and the host is asked again.
    if (auto stored = m_store.getString(pref::kDeviceId); stored && !stored->empty())
        co_return *stored;
    try {
        std::string id = co_await m_source.hostDeviceId();
        // Reached only when the host answered, so a failure stores nothing and the next call tries
        // again.
        m_store.setString(pref::kDeviceId, id);
        co_return id;
    } catch (const std::exception& e) {
        qDebug() << "device identifier unavailable:" << e.what();
        throw;
    }
}

QCoro::Task<std::string> ClientIdentity::userAgent() {
    // An error from here passes through, so no user agent is built without an identifier.
    std::string id = co_await deviceID();
    co_return buildUserAgent(m_device, m_platformLocale(), versionText(), id);
}

std::string ClientIdentity::versionText() {
    return std::string(TOVREN_VERSION_NAME) + "." + TOVREN_BUILD_NUMBER;
}

std::string ClientIdentity::languageCode() const {
    // The interface shows English for a platform language it does not have ("de", "C"); the
    // service is told the language the user actually sees.
    return languages::resolve(QString::fromStdString(localeLanguage(m_uiLocale()))).toStdString();
}

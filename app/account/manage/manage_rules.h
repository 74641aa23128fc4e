#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The plain rules behind the account management screens: texts, visibility and links computed
// from document values, with no event loop, so that they are tested on their own.
namespace manage {

using Json = nlohmann::ordered_json;
using Translate = std::function<QString(const QString& key)>;

// MAIN_CONFIG -> UPDATEWAIT as whole minutes; 5 when it is not a decimal integer.
int updateWaitMinutes(const Json& document);

// True while a verification link sent at `lastSentMs` (0: never) still blocks a new one.
bool verificationWaitActive(int64_t lastSentMs, int64_t nowMs, int waitMinutes);

// The account form's three checks, each the translation key of its message or empty.
struct EditAccountErrors {
    QString email;
    QString password;
    QString repeat;
    bool ok() const { return email.isEmpty() && password.isEmpty() && repeat.isEmpty(); }
};
EditAccountErrors validateEditAccount(const QString& email, const QString& password,
                                      const QString& repeat);

// "1.2.3" + build "4" style dotted texts read as one number once the dots are gone; nullopt when
// either is not a whole number.
std::optional<bool> updateAvailable(const std::string& appVersion,
                                    const std::string& latestVersion);

bool buyPremiumVisible(const QString& vip, const QString& pending, const QString& payment,
                       const QString& icn);

// The cookies the account's web pages expect, in order: AppType, LANG (the language code in
// upper case), TOKEN ("null" when there is none), DID.
std::vector<std::pair<std::string, std::string>> accountCookies(const std::string& appType,
                                                                const std::string& languageCode,
                                                                const std::string& token,
                                                                const std::string& deviceId);

// The service's web origin: scheme, host and port of the document's `MAIN_CONFIG` -> `URL`;
// empty when that is missing or not an https/http address with a host.
QUrl webOrigin(const Json& document);
// True when `url` has exactly the scheme, host and port of `origin` (an empty origin allows
// nothing).
bool sameOrigin(const QUrl& url, const QUrl& origin);

// Price text with thousands separators in its whole part; fractions stay as they are.
QString formatPrice(const Json& price);

// The profile's subscription line; `pending` is set when both parts are "PENDING".
QString subscriptionText(const std::string& days, const std::string& hours,
                         const Translate& translate, bool* pending);

// The profile's traffic line; nullopt when a value is neither empty, "UNLIMITED" nor a number.
std::optional<QString> trafficText(const std::string& usage, const std::string& limit,
                                   const Translate& translate);

// Support links. Every value from the document is percent-encoded where it lands.
QString contactMessage(const std::string& accountId);
QString telegramLink(const QString& name, const QString& message);
QString whatsappAppLink(const QString& phone, const QString& message);
QString whatsappWebLink(const QString& phone, const QString& message);
QString instagramAppLink(const QString& name);
QString instagramWebLink(const QString& name);
QString mailLink(const QString& address);

// Whether the opener would take the address: well formed, a scheme it hands on, and a host (web
// addresses) or a path (mail and application links).
bool canOpenAddress(const QString& address);

}  // namespace manage

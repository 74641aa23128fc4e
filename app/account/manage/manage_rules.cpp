/*
 * Holds the decisions and text building of the account management screens as free functions that
 * keep no state of their own. Some read configuration values and fall back when these are missing
 * or malformed; others validate the account form, compare versions, or format prices, remaining
 * time and traffic. The rest build contact links and decide which addresses may be opened or
 * belong to the service's web origin. Most work on plain values, so screens pass in the document,
 * the clock reading or the translator.
 */
#include "account/manage/manage_rules.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <charconv>

#include "shell/config_document.h"
#include "shell/filter.h"
#include "shell/service_client.h"

namespace manage {

namespace {

// A whole decimal number (optional minus sign, digits only), as the service writes them.
std::optional<int64_t> wholeNumber(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The end test rejects trailing characters: "12" gives 12, while "12h" gives nothing. A
    // leading plus sign or space and a value beyond 64 bits fail too.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<int64_t> withoutDots(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
    return wholeNumber(text);
}

QString encoded(const QString& text) {
    return QString::fromStdString(encodeUriComponent(text.toStdString()));
}

}  // namespace

int updateWaitMinutes(const Json& document) {
    const std::string text =
        configdoc::text(configdoc::section(document, "MAIN_CONFIG"), "UPDATEWAIT");
    const auto minutes = wholeNumber(text);
    // Five minutes stand in for a missing, malformed or oversized value. The range test comes
    // before the cast so that no digits are lost.
    if (!minutes || *minutes < INT32_MIN || *minutes > INT32_MAX)
        return 5;
    return int(*minutes);
}

// A `lastSentMs` of 0 means there is nothing to wait for. The limit is inclusive: with 5 minutes,
// 300000 ms is still active and 300001 ms is not. The product is computed in 64 bits because large
// minute counts would overflow an int.
bool verificationWaitActive(int64_t lastSentMs, int64_t nowMs, int waitMinutes) {
    return lastSentMs != 0 && nowMs - lastSentMs <= int64_t(waitMinutes) * 60000;
}

// The checks are independent, so "abc" repeated as "abd" reports both the length and the mismatch.
// An empty e-mail or password means no change and raises no error of its own.
EditAccountErrors validateEditAccount(const QString& email, const QString& password,
                                      const QString& repeat) {
    EditAccountErrors errors;
    if (!email.isEmpty() && !Filter::isEmail(email.toStdString()))
        errors.email = QStringLiteral("EmailOPErr");
    if (password.size() >= 1 && password.size() <= 5)
        errors.password = QStringLiteral("PasswordLengthError");
    if (!password.isEmpty() && repeat.isEmpty())
        errors.repeat = QStringLiteral("PasswordError");
    else if (!password.isEmpty() && repeat != password)
        errors.repeat = QStringLiteral("RePasswordError");
    return errors;
}

// Removes the dots and compares whole numbers: "1.9.8" and "1.9.9" become 198 and 199, so an
// update is available. A version with other characters, such as "1.9b", gives nullopt and not
// false.
std::optional<bool> updateAvailable(const std::string& appVersion,
                                    const std::string& latestVersion) {
    const auto app = withoutDots(appVersion);
    const auto latest = withoutDots(latestVersion);
    if (!app || !latest)
        return std::nullopt;
    return *app < *latest;
}

// The flags are texts and must match exactly; an empty `vip` or `pending` hides the offer.
bool buyPremiumVisible(const QString& vip, const QString& pending, const QString& payment,
                       const QString& icn) {
    return vip == QLatin1String("false") && pending == QLatin1String("false") &&
           (payment == QLatin1String("true") || icn == QLatin1String("N"));
}

std::vector<std::pair<std::string, std::string>> accountCookies(const std::string& appType,
                                                                const std::string& languageCode,
                                                                const std::string& token,
                                                                const std::string& deviceId) {
    std::string lang = languageCode;
    // The unsigned char parameter matters: std::toupper is undefined for negative values, which a
    // plain char may hold. "fa" becomes "FA".
    std::transform(lang.begin(), lang.end(), lang.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return {{"AppType", appType}, {"LANG", lang}, {"TOKEN", token}, {"DID", deviceId}};
}

// Keeps only scheme, host and port of the configured address. Anything unusable yields an empty
// URL, which sameOrigin() matches with nothing.
QUrl webOrigin(const Json& document) {
    const auto main = document.find("MAIN_CONFIG");
    if (main == document.end() || !main->is_object())
        return {};
    const auto url = main->find("URL");
    if (url == main->end() || !url->is_string())
        return {};
    const QUrl web(QString::fromStdString(url->get<std::string>()));
    if (!web.isValid() || web.host().isEmpty() ||
        (web.scheme() != QLatin1String("https") && web.scheme() != QLatin1String("http")))
        return {};
    QUrl origin;
    origin.setScheme(web.scheme());
    origin.setHost(web.host());
    origin.setPort(web.port());
    return origin;
}

bool sameOrigin(const QUrl& url, const QUrl& origin) {
    if (origin.isEmpty() || !url.isValid() || url.host().isEmpty())
        return false;
    // Lets an explicit standard port equal an omitted one: https with port 443 matches https
    // without a port. An address carrying user information is refused even when the rest agrees.
    const int defaultPort = origin.scheme() == QLatin1String("https") ? 443 : 80;
    return url.scheme() == origin.scheme() &&
           url.host().compare(origin.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort) == origin.port(defaultPort) && url.userInfo().isEmpty();
}

QString formatPrice(const Json& price) {
    QString text;
    if (price.is_string())
        text = QString::fromStdString(price.get<std::string>());
    else if (price.is_number())
        text = QString::fromStdString(price.dump());
    else
        return {};
    // Only the whole part is grouped: "1234.5678" must not become "1,234.5,678".
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? text : text.left(dot);
    const QString rest = dot < 0 ? QString() : text.mid(dot);
    // Matches one to three digits followed by complete groups of three up to the end of the
    // digits. In "1234567" it finds "1" and then "234", giving "1,234,567"; the final "567" has no
    // group after it and gets no comma.
    static const QRegularExpression groups(QStringLiteral("(\\d{1,3})(?=(\\d{3})+(?!\\d))"));
    whole.replace(groups, QStringLiteral("\\1,"));
    return whole + rest;
}

// `pending` may be null; otherwise it is written on every path. The special words count only when
// both values carry them.
QString subscriptionText(const std::string& days, const std::string& hours,
                         const Translate& translate, bool* pending) {
    if (pending)
        *pending = false;
    if (days == "UNLIMITED" && hours == "UNLIMITED")
        return translate(QStringLiteral("Unlimited"));
    if (days == "PENDING" && hours == "PENDING") {
        if (pending)
            *pending = true;
        return translate(QStringLiteral("Pending"));
    }
    // Zero hours are shown as one, so "3" and "0" read "3 Day & 1 Hour" before translation.
    const QString shownHours = hours == "0" ? QStringLiteral("1") : QString::fromStdString(hours);
    return QString::fromStdString(days) + QLatin1Char(' ') + translate(QStringLiteral("Day")) +
           QStringLiteral(" & ") + shownHours + QLatin1Char(' ') +
           translate(QStringLiteral("Hour"));
}

std::optional<QString> trafficText(const std::string& usage, const std::string& limit,
                                   const Translate& translate) {
    // Empty text and "UNLIMITED" are valid and leave the number unset. Other text must be a whole
    // number, or trafficText() returns nullopt.
    auto read = [](const std::string& text, std::optional<int64_t>* out) {
        if (text.empty() || text == "UNLIMITED")
            return true;
        *out = wholeNumber(text);
        return out->has_value();
    };
    std::optional<int64_t> used, allowed;
    if (!read(usage, &used) || !read(limit, &allowed))
        return std::nullopt;
    const bool usageCounts = used && *used >= 1;
    const bool limitCounts = allowed && *allowed > 0;
    const QString from = QLatin1Char(' ') + translate(QStringLiteral("From")) + QLatin1Char(' ');
    if (!usageCounts)
        return QString::fromStdString(Filter::getFileSizeString(0)) + from +
               translate(QStringLiteral("Unlimited"));
    const QString shownUsage = QString::fromStdString(Filter::getFileSizeString(*used));
    // An unset, zero or negative limit reads as unlimited.
    if (!limitCounts)
        return shownUsage + from + translate(QStringLiteral("Unlimited"));
    return shownUsage + from + QString::fromStdString(Filter::getFileSizeString(*allowed));
}

QString contactMessage(const std::string& accountId) {
    return QStringLiteral("Tovren (") + QString::fromStdString(accountId) + QLatin1Char(')');
}

// Name and message are encoded separately, so a "&" or "#" inside either cannot change the
// structure of the link.
QString telegramLink(const QString& name, const QString& message) {
    return QStringLiteral("https://t.me/") + encoded(name) + QStringLiteral("?text=") +
           encoded(message);
}

QString whatsappAppLink(const QString& phone, const QString& message) {
    return QStringLiteral("whatsapp://send?phone=") + encoded(phone) + QStringLiteral("&text=") +
           encoded(message);
}

QString whatsappWebLink(const QString& phone, const QString& message) {
    return QStringLiteral("https://wa.me/") + encoded(phone) + QStringLiteral("?text=") +
           encoded(message);
}

QString instagramAppLink(const QString& name) {
    return QStringLiteral("instagram://user?username=") + encoded(name);
}

QString instagramWebLink(const QString& name) {
    return QStringLiteral("https://www.instagram.com/") + encoded(name) + QLatin1Char('/');
}

QString mailLink(const QString& address) {
    // "@" stays readable; anything that could start a new header or parameter is encoded.
    return QStringLiteral("mailto:") + encoded(address).replace(QStringLiteral("%40"), "@") +
           QStringLiteral("?subject=Tovren");
}

bool canOpenAddress(const QString& address) {
    // Strict mode rejects malformed text where the default mode would try to repair it.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // These schemes may carry their target in either place: a mail address is the path, while
    // "send" in the WhatsApp link is the host. Schemes not listed are refused.
    if (scheme == QLatin1String("mailto") || scheme == QLatin1String("tg") ||
        scheme == QLatin1String("whatsapp") || scheme == QLatin1String("instagram"))
        return !url.path().isEmpty() || !url.host().isEmpty();
    return false;
}

}  // namespace manage

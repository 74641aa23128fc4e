/*
 * Serves the HTML pages and flag images of the service. The pages for deleting an account, paying,
 * verifying an address and resetting a password take a token from the end of the path and hand it
 * to the account store. Deleting, paying and resetting show a form on GET and act on POST, while
 * verification acts on GET. Text from accounts, payments and packages is escaped before it is
 * placed in a page body, and a step that fails ends in an error page instead of going on.
 */
#include "web_pages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>

#include "account_api.h"
#include "catalog.h"
#include "dev_server.h"
#include "texts.h"

namespace {

// Each prefix serves as the route and as the length the handler cuts off the path, so both change
// together. The closing slash makes the rest start directly with the token or name.
constexpr char kDeletePrefix[] = "web/index/deleteaccount/";
constexpr char kPayPrefix[] = "web/pay/";
constexpr char kVerifyPrefix[] = "web/index/verifyemail/";
constexpr char kResetPrefix[] = "web/index/resetpassword/";
constexpr char kDownloadPrefix[] = "web/download/";
constexpr char kFlagPrefix[] = "Libs/Flag/";
// In seconds: 24 * 3600 = 86400, one day, used for both verification and reset links.
constexpr qint64 kMailLinkLifetime = 24 * 3600;
// 1048576 bytes; a file of exactly this size is still served.
constexpr qint64 kMaxFlagBytes = 1024 * 1024;

QString esc(const QString& s) {
    return s.toHtmlEscaped();
}

// Escapes the title but inserts body as it is, because body carries markup. Callers must escape
// each outside value they put into it.
HttpAnswer page(int status, const QString& title, const QString& body) {
    return HttpAnswer::html(
        status, QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                               "<meta name=\"viewport\" content=\"width=device-width\">"
                               "<title>%1</title><style>body{font-family:sans-serif;"
                               "max-width:40em;margin:2em auto;padding:0 1em;color:#222}"
                               "button{padding:.5em 1.5em}</style></head><body><h1>%1</h1>%2"
                               "</body></html>")
                    .arg(esc(title), body));
}

// Fields of an application/x-www-form-urlencoded body.
QUrlQuery formFields(const QByteArray& body) {
    // Browser forms send a space as "+", which QUrlQuery does not decode, so "a+b" becomes "a%20b"
    // first. A typed plus arrives as "%2B" and is not affected.
    QByteArray spaced = body;
    spaced.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(spaced));
}

// The order of the tests decides: a pending payment hides a running subscription, and -1 is caught
// before vipUntil is formatted as a date.
QString subscriptionText(const Account& a, qint64 now) {
    if (a.pendingPayment)
        return QStringLiteral("Payment pending");
    if (a.vipUntil == -1)
        return QStringLiteral("Subscribed, without end");
    if (a.isVip(now))
        return QStringLiteral("Subscribed until %1")
            .arg(QDateTime::fromSecsSinceEpoch(a.vipUntil).toUTC().toString(Qt::ISODate));
    return QStringLiteral("No subscription");
}

}  // namespace

void WebPages::registerRoutes(DevServer& server) {
    server.route("GET", QStringLiteral("web/"), [this](const auto&) { return index(); });
    server.route("GET", QStringLiteral("web/index/terms"), [this](const auto&) { return terms(); });
    server.route("GET", QStringLiteral("web/index/privacy"),
                 [this](const auto&) { return privacy(); });
    server.route("GET", QStringLiteral("web/profile"),
                 [this](const auto& r) { return profile(r); });
    // The forms on these pages name no action, so they post back to the address they were shown
    // at; each prefix therefore needs both methods.
    for (const char* method : {"GET", "POST"}) {
        server.routePrefix(
            method, QString::fromLatin1(kDeletePrefix),
            [this](const auto& r) { return deleteAccount(r); }, true);
        server.routePrefix(
            method, QString::fromLatin1(kPayPrefix), [this](const auto& r) { return pay(r); },
            true);
        server.routePrefix(
            method, QString::fromLatin1(kResetPrefix),
            [this](const auto& r) { return resetPassword(r); }, true);
    }
    server.routePrefix(
        "GET", QString::fromLatin1(kVerifyPrefix), [this](const auto& r) { return verifyEmail(r); },
        true);
    server.routePrefix("GET", QString::fromLatin1(kDownloadPrefix),
                       [this](const auto& r) { return download(r); });
    server.routePrefix("GET", QString::fromLatin1(kFlagPrefix),
                       [this](const auto& r) { return flag(r); });
}

// Returns the rest of the path if it fits the token pattern, else an empty array, which callers
// must treat as no token. The pattern covers unpadded Base64url, where 32 bytes take 43
// characters. "web/pay/ab/c" leaves "ab/c", whose slash does not fit, so the result is empty.
QByteArray WebPages::tail(const HttpRequestView& request, const QString& prefix) {
    const QString rest = request.path.mid(prefix.size());
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return token.match(rest).hasMatch() ? rest.toLatin1() : QByteArray();
}

HttpAnswer WebPages::index() const {
    return page(
        200, QStringLiteral("Tovren"),
        QStringLiteral("<p>Development service.</p><ul><li><a href=\"index/terms\">Terms of "
                       "use</a></li><li><a href=\"index/privacy\">Privacy policy</a></li>"
                       "<li><a href=\"profile\">Your account</a></li></ul>"));
}

HttpAnswer WebPages::terms() const {
    return page(
        200, QStringLiteral("Terms of use"),
        QStringLiteral("<p>This is a development stand-in of the Tovren service. It carries "
                       "traffic only between programs on this machine.</p>"));
}

HttpAnswer WebPages::privacy() const {
    return page(200, QStringLiteral("Privacy policy"),
                QStringLiteral("<p>The development service keeps accounts in a local database and "
                               "forgets its reports when it stops.</p>"));
}

HttpAnswer WebPages::profile(const HttpRequestView& request) const {
    // A browser page sends no device or token headers, so both come from cookies here. A token
    // that does not resolve for that device gets the sign-in hint with status 200, not an error.
    const Resolved who = m_ctx.resolve(request.cookie("TOKEN"), request.cookie("DID"));
    if (!who.account)
        return page(
            200, QStringLiteral("Your account"),
            QStringLiteral("<p>Sign in in the app, then open this page from its menu.</p>"));
    const Account& a = *who.account;
    // All four values go into a single arg call, so a name such as "%2" is shown as it stands
    // instead of being replaced by the user name.
    return page(
        200, QStringLiteral("Your account"),
        QStringLiteral("<p id=\"name\">%1</p><p id=\"username\">%2</p><p id=\"email\">%3</p>"
                       "<p id=\"subscription\">%4</p>")
            .arg(esc(a.name), esc(a.username), esc(a.email),
                 esc(subscriptionText(a, QDateTime::currentSecsSinceEpoch()))));
}

HttpAnswer WebPages::deleteAccount(const HttpRequestView& request) {
    const QByteArray token = tail(request, QString::fromLatin1(kDeletePrefix));
    // The embedded page carries no device, so the token alone names the account here.
    const Resolved who = m_ctx.resolve(token, std::nullopt);
    // A deleted account ends here too, since resolve() then sets only gone.
    if (!who.account)
        return page(404, QStringLiteral("Delete account"),
                    QStringLiteral("<p>This link is not valid.</p>"));
    // GET only asks. Deleting takes a POST with confirm=yes, which the button sends, so merely
    // opening the link removes nothing.
    if (request.method == "GET") {
        return page(200, QStringLiteral("Delete account"),
                    QStringLiteral("<p>Delete the account %1 and everything it holds?</p>"
                                   "<form method=\"post\"><button name=\"confirm\" value=\"yes\">"
                                   "Delete my account</button></form>")
                        .arg(esc(who.account->username)));
    }
    if (formFields(request.body).queryItemValue(QStringLiteral("confirm")) != QLatin1String("yes"))
        return page(400, QStringLiteral("Delete account"), QStringLiteral("<p>Not confirmed.</p>"));
    if (!m_ctx.accounts.deleteAccount(who.account->id))
        return page(500, QStringLiteral("Delete account"), QStringLiteral("<p>Failed.</p>"));
    return page(200, QStringLiteral("Account deleted"),
                QStringLiteral("<p id=\"deleted\">Your account was deleted.</p>"));
}

HttpAnswer WebPages::pay(const HttpRequestView& request) {
    const QByteArray token = tail(request, QString::fromLatin1(kPayPrefix));
    const std::optional<Payment> payment =
        token.isEmpty() ? std::nullopt : m_ctx.accounts.payment(token);
    const std::optional<PackageDef> package =
        payment ? findPackage(payment->packageId) : std::nullopt;
    if (!payment || !package)
        return page(404, QStringLiteral("Payment"),
                    QStringLiteral("<p>This payment is not known.</p>"));
    // Only a pending payment goes on. Reloading the page of a paid or cancelled one shows its
    // state with 409 instead of acting a second time.
    if (payment->state != QLatin1String("pending"))
        return page(
            409, QStringLiteral("Payment"),
            QStringLiteral("<p id=\"state\">This payment is %1.</p>").arg(esc(payment->state)));
    // The price is a JSON value: a string is taken without its quotes, which dump() would add, and
    // a number is printed by dump().
    const QString price = QString::fromStdString(
        package->price.is_string() ? package->price.get<std::string>() : package->price.dump());
    // The two buttons post action=pay or action=cancel. A package without a unit shows empty text
    // in its place.
    if (request.method == "GET") {
        return page(
            200, QStringLiteral("Payment"),
            QStringLiteral("<p>%1: %2 %3</p><form method=\"post\">"
                           "<button name=\"action\" value=\"pay\">Pay</button> "
                           "<button name=\"action\" value=\"cancel\">Cancel</button></form>")
                .arg(
                    esc(QString::fromStdString(texts::get(package->nameKey, QStringLiteral("en")))),
                    esc(price), esc(QString::fromLatin1(package->unit ? package->unit : ""))));
    }
    const QString action = formFields(request.body).queryItemValue(QStringLiteral("action"));
    if (action == QLatin1String("cancel")) {
        m_ctx.accounts.finishPayment(token, QStringLiteral("cancelled"));
        return page(200, QStringLiteral("Payment"),
                    QStringLiteral("<p id=\"state\">Payment cancelled.</p>"));
    }
    if (action != QLatin1String("pay"))
        return page(400, QStringLiteral("Payment"), QStringLiteral("<p>Unknown action.</p>"));
    return completePayment(token, *payment);
}

HttpAnswer WebPages::completePayment(const QByteArray& payToken, const Payment& payment) {
    const std::optional<PackageDef> package = findPackage(payment.packageId);
    const std::optional<Account> account = m_ctx.accounts.byId(payment.accountId);
    // finishPayment stands last in the chain, so a payment is marked paid only once its package
    // and a live account are found. If it fails, no subscription is granted.
    if (!package || !account || account->status == QLatin1String("DELETED") ||
        !m_ctx.accounts.finishPayment(payToken, QStringLiteral("paid")))
        return page(409, QStringLiteral("Payment"),
                    QStringLiteral("<p>This payment cannot be completed.</p>"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // -1 means without end. It stays for a package without a positive number of days, and for an
    // account that already has no end, so buying a shorter package never cuts it back.
    qint64 until = -1;
    // Time is added to the later of now and the current end: with 10 days left, a 30-day package
    // runs out in 40 days, and a lapsed subscription starts from now. The cast to qint64 comes
    // before the multiplication, as 24856 days or more in seconds would overflow a 32-bit int.
    if (package->days > 0 && account->vipUntil != -1)
        until = std::max(now, account->vipUntil) + qint64(package->days) * 86400;
    m_ctx.accounts.setSubscription(account->id, until, package->trafficLimit);
    return page(
        200, QStringLiteral("Payment"),
        QStringLiteral("<p id=\"state\">Payment complete. Your subscription is active.</p>"));
}

HttpAnswer WebPages::verifyEmail(const HttpRequestView& request) {
    const QByteArray token = tail(request, QString::fromLatin1(kVerifyPrefix));
    // An empty token stops here and never reaches the store.
    const auto id = token.isEmpty() ? std::nullopt
                                    : m_ctx.accounts.consumeMailToken(QStringLiteral("verify"),
                                                                      token, kMailLinkLifetime);
    if (!id || !m_ctx.accounts.setEmailVerified(*id, true))
        return page(404, QStringLiteral("E-mail address"),
                    QStringLiteral("<p>This link is not valid.</p>"));
    return page(200, QStringLiteral("E-mail address"),
                QStringLiteral("<p id=\"verified\">Your e-mail address is verified.</p>"));
}

HttpAnswer WebPages::resetPassword(const HttpRequestView& request) {
    const QByteArray token = tail(request, QString::fromLatin1(kResetPrefix));
    // The form is shown without looking at the token; an invalid or expired link is refused only
    // when the form is posted.
    if (request.method == "GET") {
        return page(
            200, QStringLiteral("New password"),
            QStringLiteral("<form method=\"post\"><input type=\"password\" name=\"password\" "
                           "minlength=\"6\" maxlength=\"128\"> <button>Save</button></form>"));
    }
    // The default decoding would leave some percent codes in place, such as "%25" for "%".
    // FullyDecoded gives the password as it was typed.
    const QString password =
        formFields(request.body).queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    // The password is checked before consumeMailToken is called, so a rejected one leaves the link
    // as it was and the user can try again.
    if (!AccountApi::validPassword(password))
        return page(400, QStringLiteral("New password"),
                    QStringLiteral("<p>The password must have 6 to 128 characters.</p>"));
    const auto id = token.isEmpty() ? std::nullopt
                                    : m_ctx.accounts.consumeMailToken(QStringLiteral("reset"),
                                                                      token, kMailLinkLifetime);
    // Each step runs only if the one before it succeeded: no password is set without an account
    // id, and tokens are revoked only after the new password is stored.
    if (!id || !m_ctx.accounts.setPassword(*id, password.toUtf8()) ||
        !m_ctx.accounts.revokeTokens(*id))
        return page(404, QStringLiteral("New password"),
                    QStringLiteral("<p>This link is not valid.</p>"));
    return page(200, QStringLiteral("New password"),
                QStringLiteral(
                    "<p id=\"changed\">Your password was changed. Sign in again in the app.</p>"));
}

HttpAnswer WebPages::download(const HttpRequestView& request) const {
    // sizeof counts the closing zero byte, so one is taken off: "web/download/" has size 14, and
    // 13 characters are cut.
    const QString platform = request.path.mid(int(sizeof kDownloadPrefix) - 1);
    // platform goes into the page without escaping, which holds only while this test limits it to
    // fixed words.
    if (platform != QLatin1String("windows") && platform != QLatin1String("android") &&
        platform != QLatin1String("ios"))
        return HttpAnswer::text(404, "not found\n");
    return page(
        200, QStringLiteral("Download"),
        QStringLiteral("<p>The newest Tovren for %1 would be offered here.</p>").arg(platform));
}

HttpAnswer WebPages::flag(const HttpRequestView& request) const {
    const QString name = request.path.mid(int(sizeof kFlagPrefix) - 1);
    // A single file name with one dot and no slash, so "../x.png" does not match. Case counts in
    // the extension: "us.PNG" is not found.
    static const QRegularExpression allowed(
        QStringLiteral("^[A-Za-z0-9_-]{1,32}\\.(png|svg|jpg|webp)$"));
    const QRegularExpressionMatch m = allowed.match(name);
    if (!m.hasMatch() || m_ctx.settings.flagsDir.isEmpty())
        return HttpAnswer::text(404, "not found\n");
    // canonicalFilePath resolves symbolic links and returns an empty string for a path that does
    // not exist, hence the tests for empty strings below.
    const QString dir = QFileInfo(m_ctx.settings.flagsDir).canonicalFilePath();
    const QFileInfo file(QDir(dir).filePath(name));
    const QString real = file.canonicalFilePath();
    // The added slash matters: with the directory "/data/flags", a bare prefix test would also
    // accept "/data/flags2/us.png". A link inside the directory that points elsewhere resolves to
    // its target and is turned down here.
    if (dir.isEmpty() || real.isEmpty() || !real.startsWith(dir + QLatin1Char('/')) ||
        !QFileInfo(real).isFile() || file.size() > kMaxFlagBytes)
        return HttpAnswer::text(404, "not found\n");
    QFile f(real);
    if (!f.open(QIODevice::ReadOnly))
        return HttpAnswer::text(404, "not found\n");
    HttpAnswer a = HttpAnswer::text(200, f.readAll());
    const QString ext = m.captured(1);
    // The pattern lets four extensions through, so whatever is left after three tests is png. A
    // new extension needs a branch here as well, or it would be sent as image/png.
    a.contentType = ext == QLatin1String("svg")    ? "image/svg+xml"
                    : ext == QLatin1String("jpg")  ? "image/jpeg"
                    : ext == QLatin1String("webp") ? "image/webp"
                                                   : "image/png";
    return a;
}

/*
 * Answers the account requests of the client: opening and changing accounts, signing in, mailing
 * links and preparing payments. A handler first reads the caller's device, token and language from
 * the request, then decodes the form with the device id, checks the values one by one and answers
 * at the first that fails. Malformed requests get a plain 400, while refusals by rule are coded
 * replies with STATUS "ERR" and a message in the caller's language. Signing up, signing in and
 * editing end by issuing a token for the calling device; editing, verification and payment need
 * such a token to find the account.
 */
#include "account_api.h"

#include <QDateTime>
#include <QRegularExpression>

#include "catalog.h"
#include "dev_server.h"
#include "records.h"
#include "shell/filter.h"
#include "texts.h"

namespace {

using Json = nlohmann::ordered_json;

// The characters the client's user name field lets through; the name field adds the space.
const QString kNameLetters = QStringLiteral(
    "a-zA-Z\u06A9\u06CC\u0686\u0698\u0622\u063A\u0638\u0636\u0630\u062E\u062B\u062A\u0634"
    "\u0631\u0642\u0635\u062C\u0641\u0639\u0633\u0646\u0645\u0644\u0629\u0649\u0643\u064A"
    "\u0637\u0626\u0621\u0624\u062D\u0632\u0648\u0647\u062F\u0628\u0627\u067E\u06AF"
    "0-9\u06F0-\u06F9\u0660-\u0669\\-_.");

// For requests a working client would not send; `why` goes out untranslated and uncoded, unlike
// the refusals a user is meant to read.
HttpAnswer badForm(const QString& why) {
    return HttpAnswer::text(400, ("bad form: " + why + "\n").toUtf8());
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// Counts 5 to 64 characters from kNameLetters plus the space. signup trims first, so "  Ali  "
// counts as 3 and is refused. The hyphen in kNameLetters is escaped, so text added after it cannot
// turn it into a range.
bool AccountApi::validName(const QString& name) {
    static const QRegularExpression re(QStringLiteral("^[") + kNameLetters +
                                       QStringLiteral(" ]{5,64}$"));
    return re.match(name).hasMatch();
}

// Takes 3 to 32 characters, without the space. kNameLetters has no "@" either, and forgotPassword
// relies on that to tell a user name from an address.
bool AccountApi::validUsername(const QString& username) {
    static const QRegularExpression re(QStringLiteral("^[") + kNameLetters +
                                       QStringLiteral("]{3,32}$"));
    return re.match(username).hasMatch();
}

// The length is in UTF-16 units, not visible characters: three emoji of two units each make 6 and
// pass.
bool AccountApi::validPassword(const QString& password) {
    return password.size() >= 6 && password.size() <= 128;
}

// The handlers capture `this`, so this object has to live as long as the server may call its
// routes.
void AccountApi::registerRoutes(DevServer& server) {
    server.route("POST", QStringLiteral("api/signup"), [this](const auto& r) { return signup(r); });
    server.route("POST", QStringLiteral("api/signin"), [this](const auto& r) { return signin(r); });
    server.route("POST", QStringLiteral("api/forgotpassword"),
                 [this](const auto& r) { return forgotPassword(r); });
    server.route("POST", QStringLiteral("api/editaccount"),
                 [this](const auto& r) { return editAccount(r); });
    server.route("POST", QStringLiteral("api/sendemailverifylink"),
                 [this](const auto& r) { return sendVerifyLink(r); });
    server.route("POST", QStringLiteral("api/payment"),
                 [this](const auto& r) { return payment(r); });
}

// The checks run before anything is stored, in the order of the form, and the user sees only the
// first failure. The e-mail address is optional; the other four fields are not.
HttpAnswer AccountApi::signup(const HttpRequestView& request) {
    const Caller c = Caller::of(request);
    QString error;
    // The values come back in the order of the names listed here, so the indexes below have to
    // change together with the list.
    auto f = decodeForm(request, c.deviceId, {"name", "username", "password", "email", "country"},
                        &error);
    if (!f)
        return badForm(error);
    // A refusal carries the same three keys as a success, with TOKEN empty, so the client can read
    // either in one way.
    auto refuse = [&](const char* key) {
        return codedReply({{"STATUS", "ERR"}, {"MESSAGE", texts::get(key, c.lang)}, {"TOKEN", ""}},
                          c.deviceId);
    };
    NewAccount a;
    // Name and address lose their outer spaces; user name and password are taken as sent, since a
    // space in a password counts.
    a.name = q((*f)[0]).trimmed();
    a.username = q((*f)[1]);
    a.password = QByteArray::fromStdString((*f)[2]);
    a.email = q((*f)[3]).trimmed();
    a.country = q((*f)[4]);
    if (!validName(a.name))
        return refuse("BadName");
    if (!validUsername(a.username))
        return refuse("BadUsername");
    if (!validPassword(q((*f)[2])))
        return refuse("BadPassword");
    // The length is tested first, so an over-long address never reaches the pattern check.
    if (!a.email.isEmpty() && (a.email.size() > 254 || !Filter::isEmail(a.email.toStdString())))
        return refuse("BadEmail");
    if (!a.email.isEmpty() && m_ctx.accounts.byEmail(a.email))
        return refuse("EmailInUse");
    static const QRegularExpression countryRe(QStringLiteral("^[A-Z]{2}$"));
    if (!countryRe.match(a.country).hasMatch())
        return refuse("BadCountry");
    // Hours become seconds: 24 adds 86400. Widening before the multiplication matters for large
    // settings, as 600000 hours make 2160000000 seconds, more than an int holds.
    a.testUntil = QDateTime::currentSecsSinceEpoch() + qint64(m_ctx.settings.testHours) * 3600;

    qint64 id = 0;
    // No lookup of the user name comes before this; the store itself reports a taken one, so there
    // is no gap between asking and creating.
    switch (m_ctx.accounts.create(a, &id)) {
        case AccountStore::CreateResult::UsernameTaken:
            return refuse("UsernameTaken");
        case AccountStore::CreateResult::Failed:
            return refuse("Failed");
        case AccountStore::CreateResult::Ok:
            break;
    }
    auto token = m_ctx.accounts.issueToken(id, c.deviceId);
    if (!token)
        return refuse("Failed");
    return codedReply({{"STATUS", "SUC"},
                       {"MESSAGE", texts::get("SignedUp", c.lang)},
                       {"TOKEN", token->toStdString()}},
                      c.deviceId);
}

// An unknown login, a wrong password and over-long input share one answer, so the reply does not
// tell which part was wrong. The limits count UTF-8 bytes and leave room for what signup accepts:
// 32 name characters take at most 64 bytes, and a password of 128 UTF-16 units at most 384.
HttpAnswer AccountApi::signin(const HttpRequestView& request) {
    const Caller c = Caller::of(request);
    QString error;
    auto f = decodeForm(request, c.deviceId, {"username", "password"}, &error);
    if (!f)
        return badForm(error);
    auto refuse = [&](const char* key) {
        return codedReply({{"STATUS", "ERR"}, {"MESSAGE", texts::get(key, c.lang)}, {"TOKEN", ""}},
                          c.deviceId);
    };
    // Over-long input is refused before the costly hash.
    if ((*f)[0].size() > 256 || (*f)[1].size() > 512)
        return refuse("WrongLogin");
    const auto account = m_ctx.accounts.byLogin(q((*f)[0]), QByteArray::fromStdString((*f)[1]));
    if (!account)
        return refuse("WrongLogin");
    auto token = m_ctx.accounts.issueToken(account->id, c.deviceId);
    if (!token)
        return refuse("Failed");
    return codedReply({{"STATUS", "SUC"},
                       {"MESSAGE", texts::get("SignedIn", c.lang)},
                       {"TOKEN", token->toStdString()}},
                      c.deviceId);
}

// Makes a token of the given kind and puts a message with its link in the outbox. Callers make
// sure that the account has an address.
void AccountApi::mailLink(const Account& account, const QString& kind, const QString& subject,
                          const QString& page) {
    auto token = m_ctx.accounts.createMailToken(kind, account.id);
    if (!token)
        return;
    // The parts are joined with nothing between them, so webBase and `page` must each end in a
    // slash: page "index/verifyemail/" and token "abc" give an ending of "index/verifyemail/abc".
    m_ctx.outbox.add({QDateTime::currentMSecsSinceEpoch(), account.email, subject,
                      m_ctx.settings.webBase + page + QString::fromLatin1(*token)});
}

// Takes an address or a user name in the one field called "email", and needs no token, since the
// caller cannot sign in.
HttpAnswer AccountApi::forgotPassword(const HttpRequestView& request) {
    const Caller c = Caller::of(request);
    QString error;
    auto f = decodeForm(request, c.deviceId, {"email"}, &error);
    if (!f)
        return badForm(error);
    const QString who = q((*f)[0]).trimmed();
    if (who.size() < 3 || who.size() > 254)
        return codedReply({{"STATUS", "ERR"}, {"MESSAGE", texts::get("ResetTooShort", c.lang)}},
                          c.deviceId);
    // An "@" decides which lookup is used; a valid user name cannot contain one.
    const auto account = who.contains(QLatin1Char('@')) ? m_ctx.accounts.byEmail(who)
                                                        : m_ctx.accounts.byUsername(who);
    // Deleted accounts and those without an address get no mail; an account in another state still
    // does.
    if (account && account->status != QLatin1String("DELETED") && !account->email.isEmpty())
        mailLink(*account, QStringLiteral("reset"), QStringLiteral("Reset your password"),
                 QStringLiteral("index/resetpassword/"));
    // The same answer whether or not an account matched, so the form tells nobody which names
    // or addresses exist.
    return codedReply({{"STATUS", "SUC"}, {"MESSAGE", texts::get("ResetSent", c.lang)}},
                      c.deviceId);
}

// Changes the address, the password or both; an empty field means "leave as it is". The values are
// all checked before the first write, so a refused value leaves the account untouched.
HttpAnswer AccountApi::editAccount(const HttpRequestView& request) {
    const Caller c = Caller::of(request);
    QString error;
    auto f = decodeForm(request, c.deviceId, {"email", "password"}, &error);
    if (!f)
        return badForm(error);
    auto refuse = [&](const char* key) {
        return codedReply({{"STATUS", "ERR"}, {"MESSAGE", texts::get(key, c.lang)}, {"TOKEN", ""}},
                          c.deviceId);
    };
    const Resolved who = m_ctx.resolve(c.token, c.deviceId);
    if (!who.account || who.account->status != QLatin1String("ACTIVE"))
        return refuse("NotSignedIn");
    // Refers into `who`, which therefore has to stay in scope for the rest of the handler.
    const Account& account = *who.account;
    const QString email = q((*f)[0]).trimmed();
    const QString password = q((*f)[1]);
    if (email.isEmpty() && password.isEmpty())
        return refuse("NothingToChange");
    if (!email.isEmpty()) {
        // Once verified, an address is locked, and even sending the same one again is refused. A
        // client that changes only the password has to leave the field empty.
        if (account.emailVerified)
            return refuse("EmailVerifiedLocked");
        if (email.size() > 254 || !Filter::isEmail(email.toStdString()))
            return refuse("BadEmail");
        // The match may be the caller's own account, which is fine: sending the current,
        // unverified address again passes here, and the write below is skipped.
        const auto owner = m_ctx.accounts.byEmail(email);
        if (owner && owner->id != account.id)
            return refuse("EmailInUse");
    }
    if (!password.isEmpty() && !validPassword(password))
        return refuse("BadPassword");

    if (!email.isEmpty() && email != account.email && !m_ctx.accounts.setEmail(account.id, email))
        return refuse("Failed");
    // Tokens are revoked before the new one is issued; the other way round, this device would lose
    // its fresh token as well.
    if (!password.isEmpty()) {
        // A new password signs every device out; this one gets a fresh token below.
        if (!m_ctx.accounts.setPassword(account.id, password.toUtf8()) ||
            !m_ctx.accounts.revokeTokens(account.id))
            return refuse("Failed");
    }
    // Issued even when only the address changed, so the client can take TOKEN from any successful
    // reply.
    auto token = m_ctx.accounts.issueToken(account.id, c.deviceId);
    if (!token)
        return refuse("Failed");
    return codedReply({{"STATUS", "SUC"},
                       {"MESSAGE", texts::get("AccountChanged", c.lang)},
                       {"TOKEN", token->toStdString()}},
                      c.deviceId);
}

// With no form to decode, the device id is checked here directly, before it is needed to code the
// reply.
HttpAnswer AccountApi::sendVerifyLink(const HttpRequestView& request) {
    const Caller c = Caller::of(request);
    if (c.deviceId.isEmpty())
        return badForm(QStringLiteral("DEVICEID header required"));
    // The client sends nothing here; a body (even an empty form) is a client fault to show.
    if (!request.body.isEmpty())
        return badForm(QStringLiteral("this request takes no body"));
    // Success and refusal differ only in STATUS and the message; this reply has no TOKEN key.
    auto answer = [&](bool ok, const char* key) {
        return codedReply({{"STATUS", ok ? "SUC" : "ERR"}, {"MESSAGE", texts::get(key, c.lang)}},
                          c.deviceId);
    };
    // The order picks the most useful message: first whether the caller is signed in, then whether
    // there is an address, then whether it still needs verifying.
    const Resolved who = m_ctx.resolve(c.token, c.deviceId);
    if (!who.account || who.account->status != QLatin1String("ACTIVE"))
        return answer(false, "NotSignedIn");
    if (who.account->email.isEmpty())
        return answer(false, "NoEmail");
    if (who.account->emailVerified)
        return answer(false, "AlreadyVerified");
    mailLink(*who.account, QStringLiteral("verify"), QStringLiteral("Verify your e-mail address"),
             QStringLiteral("index/verifyemail/"));
    return answer(true, "VerifySent");
}

// Prepares a payment for one package and returns the address of its page.
HttpAnswer AccountApi::payment(const HttpRequestView& request) {
    const Caller c = Caller::of(request);
    QString error;
    auto f = decodeForm(request, c.deviceId, {"selecteditem"}, &error);
    if (!f)
        return badForm(error);
    // The three PAY_ keys are present but empty, so a refusal has the same shape as a success.
    auto refuse = [&](const char* key) {
        return codedReply({{"STATUS", "ERR"},
                           {"MESSAGE", texts::get(key, c.lang)},
                           {"PAY_TOKEN", ""},
                           {"PAY_URL", ""},
                           {"PAY_JSCRIPT", ""}},
                          c.deviceId);
    };
    const Resolved who = m_ctx.resolve(c.token, c.deviceId);
    if (!who.account || who.account->status != QLatin1String("ACTIVE"))
        return refuse("NotSignedIn");
    // `ok` tells a real 0 from text that is no number: "12abc" gives 0 with ok false and is
    // refused before the package lookup.
    bool ok = false;
    const int id = q((*f)[0]).toInt(&ok);
    if (!ok || !findPackage(id))
        return refuse("UnknownPackage");
    // Ties the payment to the account and the package, so the page address needs to carry nothing
    // but the token.
    auto payToken = m_ctx.accounts.createPayment(who.account->id, id);
    if (!payToken)
        return refuse("Failed");
    const QString url =
        m_ctx.settings.webBase + QStringLiteral("pay/") + QString::fromLatin1(*payToken);
    // The token goes out twice, alone and as the last part of PAY_URL; PAY_JSCRIPT stays empty
    // here too.
    return codedReply({{"STATUS", "SUC"},
                       {"MESSAGE", texts::get("PaymentReady", c.lang)},
                       {"PAY_TOKEN", payToken->toStdString()},
                       {"PAY_URL", url.toStdString()},
                       {"PAY_JSCRIPT", ""}},
                      c.deviceId);
}

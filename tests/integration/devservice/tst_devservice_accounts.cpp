// Accounts of the development service through the client's request frame: sign-up, sign-in,
// account change, e-mail links, password recovery, payment and deletion.

#include <QDateTime>
#include <QHttpMultiPart>
#include <QtTest>

#include "devservice_fixture.h"
#include "shell/filter.h"

using Json = nlohmann::ordered_json;

namespace {

// Exercises the account calls of one development service process that all the tests share, so
// accounts and mails of earlier tests stay in it and unique user names keep the tests apart. A
// ClientRig stands for one device: signing up stores a token on it, later posts act on the
// account, and a fresh document() shows the change in USER. Plain HTTP requests play the browser
// for mailed and payment links, and the control calls set or read state from outside the client.
// isText() looks for the key first, because reading a missing key of a const JSON object is
// undefined.
bool isText(const Json& body, const char* key) {
    return body.contains(key) && body[key].is_string();
}

}  // namespace

class DevServiceAccountsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void signUpThenSignInGivesATokenThatChangesUser();
    void wrongPasswordGetsARefusalWithAMessage();
    void signUpIsValidated_data();
    void signUpIsValidated();
    void formsMustBeCodedForTheCallersDevice();
    void accountChangeIssuesANewTokenAndSignsOthersOut();
    void verificationLinkVerifiesTheAddress();
    void passwordRecoveryMailsAResetLink();
    void paymentActivatesTheBoughtPackage();
    void accountDeletionEndsTheAccount();
    void controlsSetTheAccountsState();

private:
    // Signs a new account up on the rig's device and stores its token there.
    QString signUp(ClientRig& rig, const QString& email = {});
    Json mails();

    // Declared before m_service, which is built with it, so it is destroyed after the process
    // object.
    TestTls m_tls;
    std::unique_ptr<DevServiceProcess> m_service;
    // Ends with a slash: paths such as "api/signin" are appended directly.
    QString m_base;
};

// When a check fails here, Qt Test skips the test functions, so they can rely on a running service
// and a set m_base.
void DevServiceAccountsTest::initTestCase() {
    QVERIFY2(m_tls.ok(), qPrintable(m_tls.error()));
    m_service = std::make_unique<DevServiceProcess>(m_tls);
    QVERIFY2(m_service->start({}), qPrintable(m_service->error()));
    m_base = m_service->baseUrl();
}

// Returns the user name, or an empty string when the sign-up failed, which callers must check. The
// token is stored only on success. Other tests sign in again with the fixed password "secret123",
// so changing it here breaks them.
QString DevServiceAccountsTest::signUp(ClientRig& rig, const QString& email) {
    const QString username = uniqueName(QStringLiteral("user"));
    const ServiceReply r = rig.post("api/signup",
                                    {{"name", "Test User"},
                                     {"username", username.toStdString()},
                                     {"password", "secret123"},
                                     {"email", email.toStdString()},
                                     {"country", "DE"}},
                                    TokenMode::Empty);
    // The type is checked before get<std::string>(), which throws on anything but a string.
    if (!r.succeeded() || !isText(r.body, "TOKEN") || r.body["TOKEN"].get<std::string>().empty())
        return {};
    rig.setToken(r.body["TOKEN"]);
    return username;
}

// Gives the list for the whole run, with mails caused by other tests, so callers search by address
// or compare sizes. A reply without the key yields null, whose size is 0.
Json DevServiceAccountsTest::mails() {
    return controlGet(m_tls, m_base, QStringLiteral("mails"))["mails"];
}

void DevServiceAccountsTest::signUpThenSignInGivesATokenThatChangesUser() {
    ClientRig first(m_tls, m_base);
    // Read before the sign-up to show that the same device starts out without a user name.
    const auto anonymous = first.document();
    QVERIFY(anonymous);
    QCOMPARE((*anonymous)["USER"]["USERNAME"], "");

    const QString username = signUp(first);
    QVERIFY(!username.isEmpty());
    const auto signedUp = first.document();
    QVERIFY(signedUp);
    const Json& user = (*signedUp)["USER"];
    QCOMPARE(user["USERNAME"].get<std::string>(), username.toStdString());
    QCOMPARE(user["NAME"], "Test User");
    QCOMPARE(user["STATUS"], "ACTIVE");
    QCOMPARE(user["VIP"], "FALSE");
    QVERIFY(user["DID"].is_number_integer());
    // A new account gets a test period, and with it the test servers.
    const qint64 testEnd =
        QString::fromStdString(user["TEST_TIME"].get<std::string>()).toLongLong();
    // TEST_TIME is a text holding epoch seconds. An unreadable text would turn into 0 and fail
    // here as well.
    QVERIFY(testEnd > QDateTime::currentSecsSinceEpoch() + 3600);
    // A config must be empty exactly when the type is neither "free" nor "test". For a "free"
    // server the right side is false, so its config must be filled; for any other type it is true,
    // so the config must be empty.
    for (const Json& s : (*signedUp)["SERVERS"])
        QCOMPARE(s["config"].get<std::string>().empty(),
                 s["type"] != "free" && s["type"] != "test");

    // Sign-in on another device gives that device its own token.
    ClientRig second(m_tls, m_base);
    const ServiceReply in =
        second.post("api/signin", {{"username", username.toStdString()}, {"password", "secret123"}},
                    TokenMode::Empty);
    QVERIFY(in.succeeded());
    QVERIFY(isText(in.body, "MESSAGE"));
    const std::string token = in.body["TOKEN"];
    QVERIFY(!token.empty());
    // Both tokens name the same account, yet they differ, because each device gets its own.
    QVERIFY(token != first.store().getProtected("TOKEN").value_or(""));
    second.setToken(token);
    QCOMPARE((*second.document())["USER"]["USERNAME"].get<std::string>(), username.toStdString());

    // A token is good only on the device it was issued to.
    second.setToken(*first.store().getProtected("TOKEN"));
    // The misplaced token is not an error for the service: the document still arrives, but as for
    // a device that is not signed in.
    QCOMPARE((*second.document())["USER"]["USERNAME"], "");
}

void DevServiceAccountsTest::wrongPasswordGetsARefusalWithAMessage() {
    ClientRig rig(m_tls, m_base);
    const QString username = signUp(rig);
    QVERIFY(!username.isEmpty());
    // An existing name with a wrong password and a name that does not exist have to pass the same
    // checks.
    for (const std::string& name : {username.toStdString(), std::string("nobody_here")}) {
        const ServiceReply r = rig.post(
            "api/signin", {{"username", name}, {"password", "wrong-password"}}, TokenMode::Empty);
        // A refusal is still a readable reply, so ok() holds while succeeded() does not.
        QVERIFY(r.ok());
        QVERIFY(!r.succeeded());
        // The client shows MESSAGE only when all three keys are texts.
        QVERIFY(isText(r.body, "STATUS") && isText(r.body, "MESSAGE") && isText(r.body, "TOKEN"));
        QVERIFY(!r.message().empty());
        QCOMPARE(r.body["TOKEN"], "");
    }
    // Filled in field by field in order to set the language of the request.
    ServiceRequest persian;
    persian.path = "api/signin";
    persian.post = true;
    persian.form = {{"username", username.toStdString()}, {"password", "nope"}};
    persian.token = TokenMode::Empty;
    persian.language = "fa";
    const ServiceReply fa = rig.send(persian);
    const QString message = QString::fromStdString(fa.message());
    // The first character must lie in the Arabic block, U+0600 to U+06FF, which Persian letters
    // use. The empty check stands first because front() needs at least one character.
    QVERIFY(!message.isEmpty() && message.front().unicode() >= 0x0600 &&
            message.front().unicode() <= 0x06FF);
}

void DevServiceAccountsTest::signUpIsValidated_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("country");
    QTest::addColumn<bool>("accepted");
    // One unique stem serves the whole table and each row adds its own letter, so a row is not
    // refused merely because an earlier one took its name.
    const QString u = uniqueName(QStringLiteral("v"));
    // The one accepted row. It also creates the account that the last row collides with.
    QTest::newRow("all good, Persian name") << QStringLiteral("علی رضایی") << u + "a"
                                            << "secret1"
                                            << ""
                                            << "IR" << true;
    QTest::newRow("name of 4") << "Abcd" << u + "b"
                               << "secret1"
                               << ""
                               << "DE" << false;
    // Does not use the stem, since the short length is the point of the row.
    QTest::newRow("user name of 2") << "Test User"
                                    << "ab"
                                    << "secret1"
                                    << ""
                                    << "DE" << false;
    QTest::newRow("space in user name") << "Test User" << u + " c"
                                        << "secret1"
                                        << ""
                                        << "DE" << false;
    QTest::newRow("password of 5") << "Test User" << u + "d"
                                   << "12345"
                                   << ""
                                   << "DE" << false;
    // The empty e-mail of the first row is accepted, so the address is optional but has to be well
    // formed once given.
    QTest::newRow("bad e-mail") << "Test User" << u + "e"
                                << "secret1"
                                << "a@b"
                                << "DE" << false;
    QTest::newRow("no country") << "Test User" << u + "f"
                                << "secret1"
                                << ""
                                << "" << false;
    // Reuses the name from the first row and depends on that row having run. Run on its own, it
    // would meet a free name and be accepted.
    QTest::newRow("taken user name") << "Test User" << u + "a"
                                     << "secret1"
                                     << ""
                                     << "DE" << false;
}

void DevServiceAccountsTest::signUpIsValidated() {
    QFETCH(QString, name);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, email);
    QFETCH(QString, country);
    QFETCH(bool, accepted);
    ClientRig rig(m_tls, m_base);
    const ServiceReply r = rig.post("api/signup",
                                    {{"name", name.toStdString()},
                                     {"username", username.toStdString()},
                                     {"password", password.toStdString()},
                                     {"email", email.toStdString()},
                                     {"country", country.toStdString()}},
                                    TokenMode::Empty);
    // Bad input is answered with a normal reply, not with a transport error, so ok() holds for
    // each row.
    QVERIFY(r.ok());
    QCOMPARE(r.succeeded(), accepted);
    QVERIFY(isText(r.body, "MESSAGE") && isText(r.body, "TOKEN"));
    // TOKEN is a text in both cases and is empty exactly when the sign-up is refused.
    QCOMPARE(r.body["TOKEN"].get<std::string>().empty(), !accepted);
    if (!accepted)
        QVERIFY(!r.message().empty());
}

void DevServiceAccountsTest::formsMustBeCodedForTheCallersDevice() {
    // Builds the request by hand so that the device in the header and the device the fields are
    // coded for can differ.
    auto post = [&](const QByteArray& device, const QByteArray& username,
                    const QByteArray& password) {
        // The same boundary must appear in the body and in the content type below, or the service
        // could not split the fields.
        const QByteArray boundary = "xYzBoundary";
        const QByteArray body = "--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\n" +
                                username + "\r\n--" + boundary +
                                "\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n" +
                                password + "\r\n--" + boundary + "--\r\n";
        return httpRequest(m_tls, "POST", m_base + QStringLiteral("api/signin"),
                           {{"DEVICEID", device}, {"TOKEN", ""}}, body,
                           "multipart/form-data; boundary=" + boundary);
    };
    // The device id is the key, so a field is readable only together with the matching DEVICEID
    // header.
    auto coded = [](const char* text, const char* device) {
        return QByteArray::fromStdString(Filter::encrypt(text, device));
    };
    // In clear, or coded for another device: refused before any account is looked at.
    QCOMPARE(post("dev-a", "someone", "secret1").status, 400);
    // The header names dev-a while the fields were coded with dev-b.
    QCOMPARE(post("dev-a", coded("someone", "dev-b"), coded("secret1", "dev-b")).status, 400);
    QCOMPARE(post("", coded("someone", ""), coded("secret1", "")).status, 400);
    // Coded for the caller: an ordinary refusal for an unknown name.
    const RawReply ok = post("dev-a", coded("someone", "dev-a"), coded("secret1", "dev-a"));
    // The refusal has moved from the HTTP status into the body, which is read back with the
    // caller's own device id.
    QCOMPARE(ok.status, 200);
    const Json body = Json::parse(Filter::decrypt(ok.body.toStdString(), "dev-a"), nullptr, false);
    QCOMPARE(body.value("STATUS", ""), "ERR");
}

void DevServiceAccountsTest::accountChangeIssuesANewTokenAndSignsOthersOut() {
    ClientRig rig(m_tls, m_base);
    const QString username = signUp(rig);
    QVERIFY(!username.isEmpty());
    // Copied now, because setToken() further down replaces the stored value.
    const std::string oldToken = *rig.store().getProtected("TOKEN");

    // With both fields empty there is nothing to change, and the service says so instead of
    // reporting success.
    const ServiceReply nothing =
        rig.post("api/editaccount", {{"email", ""}, {"password", ""}}, TokenMode::StoredAsText);
    QVERIFY(nothing.ok() && !nothing.succeeded() && !nothing.message().empty());

    const ServiceReply changed =
        rig.post("api/editaccount",
                 {{"email", (username + "@example.com").toStdString()}, {"password", "newsecret"}},
                 TokenMode::StoredAsText);
    QVERIFY(changed.succeeded());
    // The rig does not take the new token over by itself. It keeps sending the old one until
    // setToken(), which the next check needs.
    const std::string newToken = changed.body["TOKEN"];
    QVERIFY(!newToken.empty() && newToken != oldToken);

    // The old token no longer names the account; the new one does, with the new address.
    QCOMPARE((*rig.document())["USER"]["USERNAME"], "");
    rig.setToken(newToken);
    const auto doc = rig.document();
    QCOMPARE((*doc)["USER"]["E"].get<std::string>(), (username + "@example.com").toStdString());
    // A changed address starts out unverified.
    QCOMPARE((*doc)["USER"]["EV"], "FALSE");

    // A separate device tries both passwords: the one from signUp() must now fail and the new one
    // must work.
    ClientRig other(m_tls, m_base);
    QVERIFY(!other
                 .post("api/signin",
                       {{"username", username.toStdString()}, {"password", "secret123"}},
                       TokenMode::Empty)
                 .succeeded());
    QVERIFY(other
                .post("api/signin",
                      {{"username", username.toStdString()}, {"password", "newsecret"}},
                      TokenMode::Empty)
                .succeeded());

    // Without a token (sent as "null") the change is refused with a message.
    ClientRig stranger(m_tls, m_base);
    const ServiceReply refused = stranger.post(
        "api/editaccount", {{"email", ""}, {"password", "whatever1"}}, TokenMode::StoredAsText);
    QVERIFY(refused.ok() && !refused.succeeded() && isText(refused.body, "TOKEN"));
}

void DevServiceAccountsTest::verificationLinkVerifiesTheAddress() {
    // signUp() without an address leaves the account with nothing to verify, so the request for a
    // link is refused.
    ClientRig noMail(m_tls, m_base);
    QVERIFY(!signUp(noMail).isEmpty());
    const ServiceReply none = noMail.post("api/sendemailverifylink", {}, TokenMode::StoredAsText);
    QVERIFY(none.ok() && !none.succeeded() && !none.message().empty());

    ClientRig rig(m_tls, m_base);
    const QString address = uniqueName(QStringLiteral("mail")) + QStringLiteral("@example.com");
    QVERIFY(!signUp(rig, address).isEmpty());
    const ServiceReply sent = rig.post("api/sendemailverifylink", {}, TokenMode::StoredAsText);
    QVERIFY(sent.succeeded());
    QString link;
    // The list also holds mails of other tests; the unique address picks the right one. Without a
    // match the link stays empty and the next check fails.
    for (const Json& m : mails())
        if (m["to"] == address.toStdString())
            link = QString::fromStdString(m["link"]);
    QVERIFY(link.startsWith(m_base + QStringLiteral("web/index/verifyemail/")));
    // Sending the mail changes nothing yet; only opening the link sets EV.
    QCOMPARE((*rig.document())["USER"]["EV"], "FALSE");
    // Sent without a device id or token, so the link alone has to identify the account.
    QCOMPARE(httpRequest(m_tls, "GET", link).status, 200);
    QCOMPARE((*rig.document())["USER"]["EV"], "TRUE");
    QCOMPARE(httpRequest(m_tls, "GET", link).status, 404);  // a link works once
    // Refused now because the address is already verified.
    const ServiceReply again = rig.post("api/sendemailverifylink", {}, TokenMode::StoredAsText);
    QVERIFY(again.ok() && !again.succeeded());
    // The request takes no body: even an empty form is refused.
    const RawReply withForm =
        httpRequest(m_tls, "POST", m_base + "api/sendemailverifylink", {{"DEVICEID", "RAW-DEVICE"}},
                    "--b--\r\n", "multipart/form-data; boundary=b");
    // A malformed request gets an HTTP error, whereas the refusals above came as readable replies.
    QCOMPARE(withForm.status, 400);
}

void DevServiceAccountsTest::passwordRecoveryMailsAResetLink() {
    ClientRig rig(m_tls, m_base);
    const QString address = uniqueName(QStringLiteral("lost")) + QStringLiteral("@example.com");
    const QString username = signUp(rig, address);
    QVERIFY(!username.isEmpty());

    // Two characters are refused outright, unlike a longer name that merely does not exist.
    const ServiceReply tooShort =
        rig.post("api/forgotpassword", {{"email", "ab"}}, TokenMode::Empty);
    QVERIFY(tooShort.ok() && !tooShort.succeeded() && !tooShort.message().empty());

    // An unknown name gets the same answer and sends nothing.
    const size_t before = mails().size();
    const ServiceReply unknown =
        rig.post("api/forgotpassword", {{"email", "no_such_user"}}, TokenMode::Empty);
    QVERIFY(unknown.succeeded());
    QCOMPARE(mails().size(), before);

    const ServiceReply asked =
        rig.post("api/forgotpassword", {{"email", username.toStdString()}}, TokenMode::Empty);
    QVERIFY(asked.succeeded());
    // Both answers carry the same message, so the reply does not tell whether the account exists.
    QCOMPARE(asked.message(), unknown.message());
    const Json list = mails();
    // Exactly one mail more, which also confirms that the unknown name caused none. The check
    // guards back() below against an empty list.
    QCOMPARE(list.size(), before + 1);
    const QString link = QString::fromStdString(list.back()["link"]);
    QCOMPARE(QString::fromStdString(list.back()["to"]), address);
    // Opening the page does not use the link up; the posts below still reach it.
    QCOMPARE(httpRequest(m_tls, "GET", link).status, 200);
    // A password of five characters is turned down, and the link stays usable for the next try.
    QCOMPARE(
        httpRequest(m_tls, "POST", link, {}, "password=12345", "application/x-www-form-urlencoded")
            .status,
        400);
    // In this form encoding "+" is a space and "%21" is "!", so the new password is "brand new!",
    // as used in the sign-in below.
    QCOMPARE(httpRequest(m_tls, "POST", link, {}, "password=brand+new%21",
                         "application/x-www-form-urlencoded")
                 .status,
             200);

    // The token of this sign-in is deliberately not stored on the rig, which must still hold the
    // one from before the reset.
    QVERIFY(rig.post("api/signin",
                     {{"username", username.toStdString()}, {"password", "brand new!"}},
                     TokenMode::Empty)
                .succeeded());
    // The reset signed the devices out: the token the rig still holds names nobody now.
    QCOMPARE((*rig.document())["USER"]["USERNAME"], "");
}

void DevServiceAccountsTest::paymentActivatesTheBoughtPackage() {
    ClientRig rig(m_tls, m_base);
    QVERIFY(!signUp(rig).isEmpty());

    // Item 99 is not on sale. The refusal still has to carry all five keys as texts, just like a
    // started payment.
    const ServiceReply unknown = rig.post("api/payment", {{"selecteditem", "99"}});
    QVERIFY(unknown.ok() && !unknown.succeeded());
    for (const char* key : {"STATUS", "MESSAGE", "PAY_TOKEN", "PAY_URL", "PAY_JSCRIPT"})
        QVERIFY2(isText(unknown.body, key), key);

    const ServiceReply started = rig.post("api/payment", {{"selecteditem", "1"}});
    QVERIFY(started.succeeded());
    for (const char* key : {"STATUS", "MESSAGE", "PAY_TOKEN", "PAY_URL", "PAY_JSCRIPT"})
        QVERIFY2(isText(started.body, key), key);
    const QString payUrl = QString::fromStdString(started.body["PAY_URL"]);
    QVERIFY(payUrl.startsWith(m_base + QStringLiteral("web/pay/")));

    // Starting a payment marks the expiry fields as pending but grants nothing: VIP stays FALSE
    // until it is paid.
    auto doc = rig.document();
    QCOMPARE((*doc)["USER"]["EXPIRE_D"], "PENDING");
    QCOMPARE((*doc)["USER"]["EXPIRE_H"], "PENDING");
    QCOMPARE((*doc)["USER"]["VIP"], "FALSE");

    QCOMPARE(httpRequest(m_tls, "GET", payUrl).status, 200);
    QCOMPARE(
        httpRequest(m_tls, "POST", payUrl, {}, "action=pay", "application/x-www-form-urlencoded")
            .status,
        200);
    // The same payment cannot be settled twice; the second attempt gets a conflict.
    QCOMPARE(
        httpRequest(m_tls, "POST", payUrl, {}, "action=pay", "application/x-www-form-urlencoded")
            .status,
        409);

    doc = rig.document();
    const Json& user = (*doc)["USER"];
    QCOMPARE(user["VIP"], "TRUE");
    // 30 days less the seconds since payment: 30 days 0 hours, or 29 days 23 hours.
    const int hoursLeft = QString::fromStdString(user["EXPIRE_D"]).toInt() * 24 +
                          QString::fromStdString(user["EXPIRE_H"]).toInt();
    // 30 days and 0 hours give 30 * 24 + 0 = 720; 29 days and 23 hours give 29 * 24 + 23 = 719. A
    // word such as PENDING would convert to 0 and fail.
    QVERIFY2(hoursLeft == 720 || hoursLeft == 719, qPrintable(QString::number(hoursLeft)));
    // 50 GiB is 53687091200 bytes, sent as text. The LL suffix keeps the product out of 32-bit
    // arithmetic, where it would overflow.
    QCOMPARE(user["TRAFFIC_LIMIT"], std::to_string(50LL * 1024 * 1024 * 1024));
    // A paid account gets a config for each server, not just for the free and test ones.
    for (const Json& s : (*doc)["SERVERS"])
        QVERIFY(!s["config"].get<std::string>().empty());

    // A package without end, bought and cancelled, then bought and paid.
    const ServiceReply cancelled = rig.post("api/payment", {{"selecteditem", "4"}});
    QVERIFY(cancelled.succeeded());
    QCOMPARE(httpRequest(m_tls, "POST", QString::fromStdString(cancelled.body["PAY_URL"]), {},
                         "action=cancel", "application/x-www-form-urlencoded")
                 .status,
             200);
    // Cancelling the second order leaves the package paid before in force and clears the pending
    // mark.
    QCOMPARE((*rig.document())["USER"]["VIP"], "TRUE");
    QVERIFY((*rig.document())["USER"]["EXPIRE_D"] != "PENDING");
    const ServiceReply lifetime = rig.post("api/payment", {{"selecteditem", "4"}});
    QCOMPARE(httpRequest(m_tls, "POST", QString::fromStdString(lifetime.body["PAY_URL"]), {},
                         "action=pay", "application/x-www-form-urlencoded")
                 .status,
             200);
    // The package without end takes over from the 30 days that were still running.
    QCOMPARE((*rig.document())["USER"]["EXPIRE_D"], "UNLIMITED");
    QCOMPARE(httpRequest(m_tls, "GET", m_base + QStringLiteral("web/pay/not-a-payment")).status,
             404);
}

void DevServiceAccountsTest::accountDeletionEndsTheAccount() {
    ClientRig rig(m_tls, m_base);
    const QString username = signUp(rig);
    QVERIFY(!username.isEmpty());
    // The page is addressed by the token itself, so the browser needs no other sign-in.
    const QString page = m_base + QStringLiteral("web/index/deleteaccount/") +
                         QString::fromStdString(*rig.store().getProtected("TOKEN"));
    const RawReply shown = httpRequest(m_tls, "GET", page);
    QCOMPARE(shown.status, 200);
    QVERIFY(shown.body.contains(username.toUtf8()));
    // Viewing the page deletes nothing; the confirmation has to be posted.
    QCOMPARE(
        httpRequest(m_tls, "POST", page, {}, "confirm=yes", "application/x-www-form-urlencoded")
            .status,
        200);

    // The device still holding the token learns that the account is gone.
    QCOMPARE((*rig.document())["USER"]["STATUS"], "INACTIVE");
    QVERIFY(!rig.post("api/signin",
                      {{"username", username.toStdString()}, {"password", "secret123"}},
                      TokenMode::Empty)
                 .succeeded());
    // The page was reached through the token, and after the deletion that address leads nowhere.
    QCOMPARE(httpRequest(m_tls, "GET", page).status, 404);
    // The user name is free again.
    ClientRig again(m_tls, m_base);
    // A new rig signs up with the old name, which would be refused as taken if the account still
    // held it.
    QVERIFY(again
                .post("api/signup",
                      {{"name", "Test User"},
                       {"username", username.toStdString()},
                       {"password", "secret123"},
                       {"email", ""},
                       {"country", "DE"}},
                      TokenMode::Empty)
                .succeeded());
}

void DevServiceAccountsTest::controlsSetTheAccountsState() {
    ClientRig rig(m_tls, m_base);
    const QString username = signUp(rig);
    QVERIFY(!username.isEmpty());
    // Takes the change by value and adds the user name, so calls list only the fields to set. A
    // reply without "ok" counts as a failure.
    auto set = [&](Json change) {
        change["username"] = username.toStdString();
        return control(m_tls, m_base, QStringLiteral("account"), change).value("ok", false);
    };
    // A negative number of hours puts the end of the test period into the past.
    QVERIFY(set({{"test_hours", -1}}));
    const qint64 testEnd =
        QString::fromStdString((*rig.document())["USER"]["TEST_TIME"].get<std::string>())
            .toLongLong();
    QVERIFY(testEnd < QDateTime::currentSecsSinceEpoch());
    // Here -1 does not mean the past: it gives a package without end, as the next line shows.
    QVERIFY(set({{"vip_days", -1}}));
    QCOMPARE((*rig.document())["USER"]["EXPIRE_D"], "UNLIMITED");
    // Set as a number but reported as text: 1073741824 comes back as "1073741824".
    QVERIFY(set({{"email_verified", true}, {"traffic_usage", 1073741824}}));
    QCOMPARE((*rig.document())["USER"]["EV"], "TRUE");
    QCOMPARE((*rig.document())["USER"]["TRAFFIC_USAGE"], "1073741824");
    QVERIFY(set({{"status", "INACTIVE"}}));
    QCOMPARE((*rig.document())["USER"]["STATUS"], "INACTIVE");
    // A status the service does not know is turned down.
    QVERIFY(!set({{"status", "SLEEPING"}}));
    // The default is true here, so a reply that lacks "ok" fails the test instead of passing for a
    // refusal.
    QCOMPARE(control(m_tls, m_base, QStringLiteral("account"), {{"username", "no_such_user"}})
                 .value("ok", true),
             false);
}

// These tests need an event loop but no windows, so they run without a GUI application.
QTEST_GUILESS_MAIN(DevServiceAccountsTest)
#include "tst_devservice_accounts.moc"

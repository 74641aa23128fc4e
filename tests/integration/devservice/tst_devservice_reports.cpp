// Status reports, the location answer and the web pages of the development service.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "devservice_fixture.h"

using Json = nlohmann::ordered_json;

// Starts one service process for the whole class and talks to it over HTTP, partly through
// ClientRig and partly with raw requests whose headers are written out by hand. What the service
// made of a request is then read back through the control calls, the user's document or the answer
// itself. The service keeps its state between requests, so cleanup() sends a reset after every
// test; tests that compare the exact number of reports depend on it. The flags test starts a
// second process with its own arguments.
class DevServiceReportsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void uiReportIsRecordedWithAllItsHeaders();
    void hostReportIsRecordedInOrderAndItsTrafficCounted();
    void reportAnswerSaysInactive_data();
    void reportAnswerSaysInactive();
    void reportsCanBeReadFromASequenceNumber();
    void locationAnswersAWhoisObject();
    void webPagesAreServed();
    void flagsComeOnlyFromTheFlagsFolder();
    void wrongMethodsAndUnknownPathsAreRefused();

private:
    QString signUp(ClientRig& rig);
    Json reports(qint64 after = 0);
    QByteArray hostReport(const QByteArray& token, const QByteArray& device,
                          const QByteArray& serverId, const QByteArray& traffic);

    // Declared before m_service, which is constructed from it, so it is destroyed after the
    // process object.
    TestTls m_tls;
    std::unique_ptr<DevServiceProcess> m_service;
    QString m_base;
};

// Qt Test calls this once before all tests and runs none of them if it fails.
void DevServiceReportsTest::initTestCase() {
    QVERIFY2(m_tls.ok(), qPrintable(m_tls.error()));
    m_service = std::make_unique<DevServiceProcess>(m_tls);
    QVERIFY2(m_service->start({}), qPrintable(m_service->error()));
    // Paths are appended to this directly, as in m_base + "api/signin", so it has to end with a
    // slash.
    m_base = m_service->baseUrl();
}

// Runs after each data row too, not just after each test. Without it, server 1 withdrawn in one
// row of reportAnswerSaysInactive would still be withdrawn in the next.
void DevServiceReportsTest::cleanup() {
    control(m_tls, m_base, QStringLiteral("reset"), Json::object());
}

// Returns an empty string when sign-up fails, and the caller checks that, because QVERIFY returns
// without a value and so cannot be used in a function that returns one.
QString DevServiceReportsTest::signUp(ClientRig& rig) {
    const QString username = uniqueName(QStringLiteral("rep"));
    const ServiceReply r = rig.post("api/signup",
                                    {{"name", "Report User"},
                                     {"username", username.toStdString()},
                                     {"password", "secret123"},
                                     {"email", ""},
                                     {"country", "TR"}},
                                    TokenMode::Empty);
    if (!r.succeeded())
        return {};
    // The tests read the token back from the rig's store and dereference it unchecked, so it must
    // be set before signUp() reports success.
    rig.setToken(r.body["TOKEN"]);
    return username;
}

// The default of 0 asks for the whole list; a higher number leaves out the reports up to and
// including that one.
Json DevServiceReportsTest::reports(qint64 after) {
    return controlGet(m_tls, m_base, QStringLiteral("reports?after=%1").arg(after))["reports"];
}

// The host's report: its own headers, in its own order.
QByteArray DevServiceReportsTest::hostReport(const QByteArray& token, const QByteArray& device,
                                             const QByteArray& serverId,
                                             const QByteArray& traffic) {
    // The report travels entirely in the headers of a GET. Their order here is compared with the
    // recorded one in hostReportIsRecordedInOrderAndItsTrafficCounted, so change both lists
    // together.
    const RawReply r = httpRequest(m_tls, "GET", m_base + QStringLiteral("api/serverstatus"),
                                   {{"TOKEN", token},
                                    {"DEVICEID", device},
                                    {"SERVERSTATUS", "ON"},
                                    {"VERSION", "1.0.0.1"},
                                    {"APP", "WINDOWS"},
                                    {"TRAFFIC", traffic},
                                    {"SERVERID", serverId},
                                    {"Cache-Control", "no-cache"},
                                    {"User-Agent", "Windows host"}});
    // An empty result means any status but 200, or a 200 without a body; callers treat both as
    // failure.
    return r.status == 200 ? r.body : QByteArray();
}

void DevServiceReportsTest::uiReportIsRecordedWithAllItsHeaders() {
    ClientRig rig(m_tls, m_base);
    QVERIFY(!signUp(rig).isEmpty());
    ServiceRequest report;
    report.path = "api/serverstatus";
    // Only these two headers are set by the test. The others checked below, such as TOKEN,
    // DEVICEID and LANG, must be added by the client code behind the rig.
    report.extraHeaders = {{"SERVERSTATUS", "ON"}, {"SERVERID", "1"}};
    // The UI module reads only the status of this answer.
    QCOMPARE(rig.send(report).httpStatus, 200);

    const Json list = reports();
    // Exactly one: the sign-up before it must not be listed as a report.
    QCOMPARE(list.size(), size_t(1));
    // Header names are case-insensitive in HTTP, so they are upper-cased before the lookup. The
    // map loses their order, which this test does not check.
    QMap<QString, QString> seen;
    for (const Json& h : list[0]["headers"])
        seen.insert(QString::fromStdString(h[0]).toUpper(), QString::fromStdString(h[1]));
    QCOMPARE(seen.value("TOKEN").toStdString(), *rig.store().getProtected("TOKEN"));
    QCOMPARE(seen.value("DEVICEID").toStdString(), rig.deviceId());
    QCOMPARE(seen.value("APP"), QStringLiteral("WINDOWS"));
    QCOMPARE(seen.value("SERVERSTATUS"), QStringLiteral("ON"));
    QCOMPARE(seen.value("SERVERID"), QStringLiteral("1"));
    QCOMPARE(seen.value("LANG"), QStringLiteral("en"));
    QVERIFY(seen.contains("VER") && seen.contains("USER-AGENT") && seen.contains("CACHE-CONTROL"));
}

void DevServiceReportsTest::hostReportIsRecordedInOrderAndItsTrafficCounted() {
    ClientRig rig(m_tls, m_base);
    QVERIFY(!signUp(rig).isEmpty());
    const QByteArray token = QByteArray::fromStdString(*rig.store().getProtected("TOKEN"));
    const QByteArray device = QByteArray::fromStdString(rig.deviceId());
    // The second report carries zero traffic: it must be listed, yet leave the total at 1048576.
    QVERIFY(!hostReport(token, device, "1", "1048576").isEmpty());
    QVERIFY(!hostReport(token, device, "1", "0").isEmpty());

    const Json list = reports();
    QCOMPARE(list.size(), size_t(2));
    QStringList order;
    const QStringList host = {"TOKEN",   "DEVICEID", "SERVERSTATUS",  "VERSION",   "APP",
                              "TRAFFIC", "SERVERID", "CACHE-CONTROL", "USER-AGENT"};
    // Headers outside the expected list, such as those the HTTP layer adds, are skipped, so only
    // the relative order of the host's own headers is compared.
    for (const Json& h : list[0]["headers"]) {
        const QString name = QString::fromStdString(h[0]).toUpper();
        if (host.contains(name))
            order << name;
        if (name == QLatin1String("TRAFFIC"))
            QCOMPARE(h[1], "1048576");
    }
    QCOMPARE(order, host);

    // Traffic counts against the account, and against its test period while that runs.
    const auto doc = rig.document();
    // Both counters are strings in the document, not numbers.
    QCOMPARE((*doc)["USER"]["TRAFFIC_USAGE"], "1048576");
    QCOMPARE((*doc)["USER"]["TEST_CONSUM"], "1048576");
    // A report whose token belongs to another device counts for nobody.
    QVERIFY(!hostReport(token, "other-device", "1", "500").isEmpty());
    // The document is asked for again, since doc was taken before the foreign report. The total
    // must not have become 1049076.
    QCOMPARE((*rig.document())["USER"]["TRAFFIC_USAGE"], "1048576");
}

void DevServiceReportsTest::reportAnswerSaysInactive_data() {
    QTest::addColumn<QByteArray>("serverId");
    QTest::addColumn<QByteArray>("serverChange");  // control/server body, or empty
    QTest::addColumn<QByteArray>("answerMode");    // control/serverstatus answer, or empty
    QTest::addColumn<bool>("inactive");
    QTest::newRow("free server, normal")
        << QByteArray("1") << QByteArray() << QByteArray() << false;
    QTest::newRow("withdrawn server")
        << QByteArray("1") << QByteArray(R"({"id":"1","status":"inactive"})") << QByteArray()
        << true;
    QTest::newRow("removed server")
        << QByteArray("2") << QByteArray(R"({"id":"2","removed":true})") << QByteArray() << true;
    // An account fresh from signUp() has no right to server 4, although the server itself is up.
    QTest::newRow("paid server without rights")
        << QByteArray("4") << QByteArray() << QByteArray() << true;
    // The same fresh account may use server 3, because its test period is still running.
    QTest::newRow("test server in the test period")
        << QByteArray("3") << QByteArray() << QByteArray() << false;
    QTest::newRow("unknown server") << QByteArray("42") << QByteArray() << QByteArray() << true;
    // The forced answer must win in both directions: here over a working server, in the next row
    // over a withdrawn one.
    QTest::newRow("forced inactive")
        << QByteArray("1") << QByteArray() << QByteArray("inactive") << true;
    QTest::newRow("forced active")
        << QByteArray("1") << QByteArray(R"({"id":"1","status":"inactive"})")
        << QByteArray("active") << false;
}

// Server changes and the forced answer are put in place before the report is sent, because the
// answer to that one report is what is judged.
void DevServiceReportsTest::reportAnswerSaysInactive() {
    QFETCH(QByteArray, serverId);
    QFETCH(QByteArray, serverChange);
    QFETCH(QByteArray, answerMode);
    QFETCH(bool, inactive);
    ClientRig rig(m_tls, m_base);
    QVERIFY(!signUp(rig).isEmpty());
    // An answer without "ok" counts as a failure, so a control call that did nothing cannot pass
    // unnoticed.
    if (!serverChange.isEmpty())
        QVERIFY(control(m_tls, m_base, QStringLiteral("server"),
                        Json::parse(serverChange.toStdString()))
                    .value("ok", false));
    if (!answerMode.isEmpty())
        QVERIFY(control(m_tls, m_base, QStringLiteral("serverstatus"),
                        {{"answer", answerMode.toStdString()}})
                    .value("ok", false));
    const QByteArray body =
        hostReport(QByteArray::fromStdString(*rig.store().getProtected("TOKEN")),
                   QByteArray::fromStdString(rig.deviceId()), serverId, "10");
    // The host stops the cores when the answer has 8 or more characters and holds "inactive".
    QVERIFY(body.size() >= 8);
    // The search is for the longer word because "inactive" contains "active": looking for "active"
    // would match both answers.
    QCOMPARE(body.contains("inactive"), inactive);
}

void DevServiceReportsTest::reportsCanBeReadFromASequenceNumber() {
    // No token is sent: the report must still be answered and recorded.
    QVERIFY(!hostReport("", "dev-1", "1", "1").isEmpty());
    const Json first = reports();
    QCOMPARE(first.size(), size_t(1));
    // The number is read from the answer, not assumed to be 1, so the test does not depend on
    // where counting starts after a reset.
    const qint64 seq = first[0]["seq"];
    QVERIFY(!hostReport("", "dev-1", "1", "2").isEmpty());
    // The limit is exclusive. Of the two reports now stored, only the second may come back.
    const Json newer = reports(seq);
    QCOMPARE(newer.size(), size_t(1));
    QVERIFY(newer[0]["seq"].get<qint64>() > seq);
    QVERIFY(
        control(m_tls, m_base, QStringLiteral("reports/clear"), Json::object()).value("ok", false));
    QCOMPARE(reports().size(), size_t(0));
}

// Nobody signs up here, so the location must be answered without an account.
void DevServiceReportsTest::locationAnswersAWhoisObject() {
    ClientRig rig(m_tls, m_base);
    ServiceRequest ask;
    ask.path = "api/ip";
    ask.token = TokenMode::StoredAsText;
    // An empty SERVERID asks for the location without a server, which is the client's own address.
    ask.extraHeaders = {{"SERVERID", ""}};
    const ServiceReply home = rig.send(ask);
    QVERIFY(home.succeeded());
    for (const char* key : {"ip", "country", "city", "region", "isp"}) {
        // contains() has to come first, since reading a missing key from a const JSON object is
        // undefined. The key is passed as the message so that a failure names it.
        QVERIFY2(home.body["WHOIS"].contains(key) && home.body["WHOIS"][key].is_string(), key);
        QVERIFY2(!home.body["WHOIS"][key].get<std::string>().empty(), key);
    }
    // The test and the service run on the same machine, so the service sees the loopback address.
    QCOMPARE(home.body["WHOIS"]["ip"], "127.0.0.1");

    // Replaces the header list, so only one SERVERID is sent. The country now has to be the one of
    // server 4.
    ask.extraHeaders = {{"SERVERID", "4"}};
    const ServiceReply connected = rig.send(ask);
    QVERIFY(connected.succeeded());
    QCOMPARE(connected.body["WHOIS"]["country"], "France");
}

void DevServiceReportsTest::webPagesAreServed() {
    const QString web = m_base + QStringLiteral("web/");
    // The empty path is the start page, web/ itself.
    for (const char* path : {"", "index/terms", "index/privacy", "download/windows"}) {
        const RawReply r = httpRequest(m_tls, "GET", web + QLatin1String(path));
        QCOMPARE(r.status, 200);
        QVERIFY2(r.body.startsWith("<!DOCTYPE html>"), path);
    }
    // An unknown platform must give 404, not some default download page.
    QCOMPARE(httpRequest(m_tls, "GET", web + QStringLiteral("download/symbian")).status, 404);

    // The account page knows the user from the cookie the client sends, token and device.
    ClientRig rig(m_tls, m_base);
    const QString username = signUp(rig);
    QVERIFY(!username.isEmpty());
    const QByteArray token = QByteArray::fromStdString(*rig.store().getProtected("TOKEN"));
    const QByteArray cookie = "AppType=WINDOWS; LANG=EN; TOKEN=" + token +
                              "; DID=" + QByteArray::fromStdString(rig.deviceId());
    QVERIFY(httpRequest(m_tls, "GET", web + QStringLiteral("profile"), {{"Cookie", cookie}})
                .body.contains(username.toUtf8()));
    // The token is still valid and only the device differs, so the page may not name the user on
    // the strength of the token alone.
    const QByteArray wrongDevice =
        "AppType=WINDOWS; LANG=EN; TOKEN=" + token + "; DID=someone-else";
    QVERIFY(!httpRequest(m_tls, "GET", web + QStringLiteral("profile"), {{"Cookie", wrongDevice}})
                 .body.contains(username.toUtf8()));
}

// Builds a folder with one real flag, a file next to that folder, and a link inside it that points
// to the outside file. Only the real flag may be served.
void DevServiceReportsTest::flagsComeOnlyFromTheFlagsFolder() {
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("flags")));
    const QString flags = root.filePath(QStringLiteral("flags"));
    // Only the 8-byte PNG signature is genuine; the rest is filler, enough to check that the bytes
    // arrive unchanged.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x');
    QFile de(flags + QStringLiteral("/de.png"));
    QVERIFY(de.open(QIODevice::WriteOnly));
    de.write(png);
    de.close();
    QFile secret(root.filePath(QStringLiteral("secret.png")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("not for the web");
    secret.close();
    // The link has a proper name and lies in the right folder, so only following it to its target
    // shows that it leads outside.
    QVERIFY(QFile::link(secret.fileName(), flags + QStringLiteral("/out.png")));

    // A process of its own, because the shared one was started without --flags.
    DevServiceProcess service(m_tls);
    QVERIFY2(service.start({.exitServers = 0,
                            .controls = false,
                            .extraArguments = {QStringLiteral("--flags"), flags}}),
             qPrintable(service.error()));
    const RawReply ok =
        httpRequest(m_tls, "GET", service.baseUrl() + QStringLiteral("Libs/Flag/de.png"));
    QCOMPARE(ok.status, 200);
    QCOMPARE(ok.body, png);
    // The header name is compared without regard to case, but the value must be exactly image/png.
    bool typed = false;
    for (const auto& [name, value] : ok.headers)
        typed = typed ||
                (name.compare("Content-Type", Qt::CaseInsensitive) == 0 && value == "image/png");
    QVERIFY(typed);
    // In order: a missing flag, a parent path with its slash hidden as %2F, the link to the
    // outside file, a name with an extra ending, and the folder itself. All get the same 404.
    for (const char* path : {"Libs/Flag/xx.png", "Libs/Flag/..%2Fsecret.png", "Libs/Flag/out.png",
                             "Libs/Flag/de.png.bak", "Libs/Flag/"})
        QCOMPARE(httpRequest(m_tls, "GET", service.baseUrl() + QLatin1String(path)).status, 404);
}

void DevServiceReportsTest::wrongMethodsAndUnknownPathsAreRefused() {
    // A known path with the wrong method gives 405; a path that does not exist gives 404.
    QCOMPARE(httpRequest(m_tls, "GET", m_base + QStringLiteral("api/signin")).status, 405);
    QCOMPARE(httpRequest(m_tls, "POST", m_base + QStringLiteral("api")).status, 405);
    QCOMPARE(httpRequest(m_tls, "GET", m_base + QStringLiteral("api/nothing")).status, 404);
    // The body is 2097152 bytes of x and holds no delimiter either, so a 413 shows that its size
    // is judged before its content.
    QCOMPARE(httpRequest(m_tls, "POST", m_base + QStringLiteral("api/signin"), {{"DEVICEID", "d"}},
                         QByteArray(2 * 1024 * 1024, 'x'), "multipart/form-data; boundary=b")
                 .status,
             413);
}

QTEST_GUILESS_MAIN(DevServiceReportsTest)
#include "tst_devservice_reports.moc"

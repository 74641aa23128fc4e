// The development service as the client's request frame sees it: bootstrap answer, the coded
// configuration document, and every fault of the scenario controls.

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QtTest>

#include "devservice_fixture.h"
#include "shell/filter.h"

using Json = nlohmann::ordered_json;

// Drives a running development service over HTTPS and checks what comes back, both as raw HTTP and
// through the client's own request code in ClientRig. One service process is started before the
// first test and shared by the tests through m_base. The controls change that process's state, so
// every test ends with a reset and none may rely on what an earlier one set. Tests that need other
// start options, such as no controls or a document file, start a process of their own and leave
// the shared one alone.
class DevServiceFrameTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void bootstrapAnswersTheMainUrl();
    void documentIsCodedForTheCallersDevice();
    void documentHasTheKeysAndTypesTheClientReads();
    void serverConfigurationsAreCompleteCoreConfigurations();
    void documentFollowsTheLanguage();
    void faultsAreSeenAsClientFailures_data();
    void faultsAreSeenAsClientFailures();
    void faultCanHitACountedNumberOfRequests();
    void slowAnswerArrivesLate();
    void wildcardFaultHitsEveryEndpointButTheControls();
    void bootstrapGarbageHasNoHost();
    void serversCanBeWithdrawnAndRemoved();
    void controlsExistOnlyWhenAsked();
    void documentFileAndPatchesAreMerged();

private:
    // Declared before m_service, which is built from it: members are destroyed in reverse order,
    // so the service object goes first.
    TestTls m_tls;
    std::unique_ptr<DevServiceProcess> m_service;
    // Ends with a slash, which initTestCase checks, so the tests append paths such as "index/url"
    // without a leading one.
    QString m_base;
};

// Qt Test calls this once before the first test, and a failure here keeps the tests from running.
// The shared service starts with default options, which must include the controls, because cleanup
// posts to them.
void DevServiceFrameTest::initTestCase() {
    QVERIFY2(m_tls.ok(), qPrintable(m_tls.error()));
    m_service = std::make_unique<DevServiceProcess>(m_tls);
    QVERIFY2(m_service->start({}), qPrintable(m_service->error()));
    m_base = m_service->baseUrl();
    QVERIFY(m_base.startsWith(QLatin1String("https://127.0.0.1:")));
    QVERIFY(m_base.endsWith(QLatin1Char('/')));
}

// Runs after each test function and after each data row, also when the test failed halfway, so a
// fault left in place cannot reach the next one. An answer without "ok" reads as false and fails
// the check.
void DevServiceFrameTest::cleanup() {
    QCOMPARE(control(m_tls, m_base, QStringLiteral("reset"), Json::object()).value("ok", false),
             true);
}

void DevServiceFrameTest::bootstrapAnswersTheMainUrl() {
    // The bootstrap addresses are fetched without the frame's headers.
    const RawReply r = httpRequest(m_tls, "GET", m_base + QStringLiteral("index/url"));
    QCOMPARE(r.status, 200);
    const QUrl url(QString::fromUtf8(r.body));
    QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
    // The whole body is compared, so a trailing newline or a missing final slash would fail here
    // even though the host check above passes.
    QCOMPARE(QString::fromUtf8(r.body), m_base);
}

// Fetches the document twice: once through ClientRig, which decodes it, and once raw, to show that
// the coding depends on the DEVICEID header sent with the request.
void DevServiceFrameTest::documentIsCodedForTheCallersDevice() {
    ClientRig client(m_tls, m_base);
    const auto doc = client.document();
    QVERIFY(doc);
    QVERIFY(doc->is_object());

    // The same body decoded with another device's identifier is not a document.
    const RawReply raw = httpRequest(m_tls, "GET", m_base + QStringLiteral("api"),
                                     {{"DEVICEID", QByteArray::fromStdString(client.deviceId())}});
    QCOMPARE(raw.status, 200);
    const std::string body = raw.body.toStdString();
    // The same bytes are decoded with two identifiers. Only the one sent in the header may give
    // valid JSON, which proves the body was coded for that device and not with a fixed key.
    QVERIFY(Filter::iSvalidJson(Filter::decrypt(body, client.deviceId())));
    QVERIFY(!Filter::iSvalidJson(Filter::decrypt(body, "another-device")));
    QVERIFY(body.find('0') == std::string::npos);  // the zero marker stands for every "0"

    // Without a device identifier there is nothing to code the answer with.
    QCOMPARE(httpRequest(m_tls, "GET", m_base + QStringLiteral("api")).status, 400);
}

void DevServiceFrameTest::documentHasTheKeysAndTypesTheClientReads() {
    ClientRig client(m_tls, m_base);
    const auto doc = client.document();
    QVERIFY(doc);
    QStringList top;
    for (const auto& [key, value] : doc->items())
        top << QString::fromStdString(key);
    // The order counts as well as the names. Json is ordered_json, which keeps the keys as they
    // were sent; plain nlohmann::json would sort them and yield MAIN_CONFIG first.
    QCOMPARE(top, QStringList({"USER", "MAIN_CONFIG", "SERVERS", "PACKAGES"}));

    // A reference into doc, so it is valid only as long as doc lives.
    const Json& main = (*doc)["MAIN_CONFIG"];
    for (const char* key : {"UPDATEWAIT",
                            "SLIDER_STATUS",
                            "CLEAR_CACHE",
                            "PAYMENT",
                            "URL",
                            "VERSION",
                            "U_WINDOWS",
                            "U_GOOGLE_PLAY",
                            "U_APPSTORE",
                            "NOTICES_STATUS",
                            "NOTICES_ID",
                            "NOTICES_TEXT",
                            "FOOT_TEXT",
                            "COUNTRY_CODE",
                            "WHATSAPP",
                            "TELEGRAM",
                            "INSTAGRAM",
                            "EMAIL",
                            "SLIDE1_TITLE",
                            "SLIDE2_TITLE",
                            "SLIDE3_TITLE",
                            "SLIDE1_TEXT",
                            "SLIDE2_TEXT",
                            "SLIDE3_TEXT",
                            "ROUTINGMODE",
                            "MTU",
                            "SOCKSPORT",
                            "LOCAL_DNS",
                            "LOCAL_DNS_PORT",
                            "DNS",
                            "PREF_PREFER_IPV6",
                            "SINGMEM",
                            "SING_WS",
                            "SING_NDR",
                            "SING_EAR",
                            "NEPTNSIP",
                            "NEPTSUBNIP",
                            "NEIPv4SettingsIP",
                            "NEIPv6SettingsIP",
                            "NEIPv6PrefixL",
                            "IOSLDIP",
                            "XMEMLIMIT"}) {
        // contains() has to come first: the document is const here, and operator[] on a const
        // object is undefined for a missing key. The key doubles as the failure message, so the
        // log names the one that is absent or not a string.
        QVERIFY2(main.contains(key) && main[key].is_string(), key);
    }
    QCOMPARE(main["URL"].get<std::string>(), (m_base + QStringLiteral("web/")).toStdString());
    // The menu reads VERSION as a number once its dots are gone.
    bool numeric = false;
    QString::fromStdString(main["VERSION"].get<std::string>())
        .remove(QLatin1Char('.'))
        .toLongLong(&numeric);
    QVERIFY(numeric);

    const Json& user = (*doc)["USER"];
    // Only presence is checked for these keys, not the type, unlike for MAIN_CONFIG above.
    for (const char* key : {"STATUS", "VIP", "EXPIRE_D", "EXPIRE_H", "TEST_TIME", "TEST_CONSUM",
                            "NAME", "USERNAME", "E", "EV", "DID", "ICN", "TRAFFIC_USAGE",
                            "TRAFFIC_LIMIT", "SHOWRELOAD", "SHOWLOG", "IOP", "BC"})
        QVERIFY2(user.contains(key), key);
    QCOMPARE(user["STATUS"], "ACTIVE");
    // Flags and numbers travel as text: a JSON false or 0 would not compare equal to "FALSE" or
    // "0".
    QCOMPARE(user["VIP"], "FALSE");
    QCOMPARE(user["TEST_TIME"], "0");

    // The emptiness check matters because the loop below would pass without checking anything on
    // an empty list.
    QVERIFY((*doc)["SERVERS"].is_array() && !(*doc)["SERVERS"].empty());
    // The config check at the end of the loop works both ways: a free server without a
    // configuration fails, and so does any other type that carries one.
    for (const Json& s : (*doc)["SERVERS"]) {
        for (const char* key : {"id", "name", "icon", "config", "core", "type", "status",
                                "traffic_type", "catname", "subname"})
            QVERIFY2(s.contains(key) && s[key].is_string(), key);
        // An anonymous device may use the free servers only.
        QCOMPARE(s["config"].get<std::string>().empty(), s["type"] != "free");
    }
    QVERIFY((*doc)["PACKAGES"].is_array() && !(*doc)["PACKAGES"].empty());
    for (const Json& p : (*doc)["PACKAGES"]) {
        QVERIFY(p["id"].is_string() && p["name"].is_string());
        // Both forms of a price are accepted, 5 as well as "5".
        QVERIFY(p["price"].is_number() || p["price"].is_string());
    }
}

// Unpacks the first server's configuration (Base64, then JSON) and checks it against the rest of
// the document, above all that its SOCKS inbound listens on the port MAIN_CONFIG announces.
void DevServiceFrameTest::serverConfigurationsAreCompleteCoreConfigurations() {
    ClientRig client(m_tls, m_base);
    const auto doc = client.document();
    QVERIFY(doc);
    const int socks =
        QString::fromStdString((*doc)["MAIN_CONFIG"]["SOCKSPORT"].get<std::string>()).toInt();
    // toInt() gives 0 for text that is not a number, so this also rejects an unreadable SOCKSPORT.
    QVERIFY(socks > 0);
    const Json& server = (*doc)["SERVERS"][0];
    // With this option a stray character gives an empty result; by default Qt would skip it and
    // decode the rest.
    const QByteArray decoded =
        QByteArray::fromBase64(QByteArray::fromStdString(server["config"].get<std::string>()),
                               QByteArray::AbortOnBase64DecodingErrors);
    // Exceptions are turned off, so bad or empty input gives a discarded value, which the
    // is_object() check then turns into an ordinary test failure.
    const Json config = Json::parse(decoded.toStdString(), nullptr, false);
    QVERIFY(config.is_object());
    QCOMPARE(config["inbounds"][0]["protocol"], "socks");
    QCOMPARE(config["inbounds"][0]["listen"], "127.0.0.1");
    // SOCKSPORT is a string in MAIN_CONFIG but a number in the configuration, hence the conversion
    // above before the two are compared.
    QCOMPARE(config["inbounds"][0]["port"].get<int>(), socks);
    QCOMPARE(config["outbounds"][0]["protocol"], "vmess");
    const Json& vnext = config["outbounds"][0]["settings"]["vnext"][0];
    QCOMPARE(vnext["address"], "127.0.0.1");
    QVERIFY(vnext["port"].is_number_integer());
    QVERIFY(config["log"]["loglevel"].is_string() && config["log"]["loglevel"] != "none");
    // QHostAddress parses only literal IP addresses and does no lookup, so a host name in this
    // list would come out null and fail.
    for (const Json& dns : config["dns"]["servers"])
        QVERIFY(!QHostAddress(QString::fromStdString(dns.get<std::string>())).isNull());
}

// Asks for the document in English, Persian and German. German stands for a language the service
// has no texts for, and must give the English title.
void DevServiceFrameTest::documentFollowsTheLanguage() {
    ClientRig client(m_tls, m_base);
    const auto en = client.document("en");
    const auto fa = client.document("fa");
    const auto unknown = client.document("de");
    QVERIFY(en && fa && unknown);
    const std::string enTitle = (*en)["MAIN_CONFIG"]["SLIDE1_TITLE"];
    const QString faTitle = QString::fromStdString((*fa)["MAIN_CONFIG"]["SLIDE1_TITLE"]);
    QVERIFY(!faTitle.isEmpty() && faTitle.toStdString() != enTitle);
    // U+0600 to U+06FF is the Arabic block, which Persian is written in. The line above has
    // already ruled out an empty title, for which front() would be invalid.
    QVERIFY(faTitle.front().unicode() >= 0x0600 && faTitle.front().unicode() <= 0x06FF);
    QCOMPARE((*unknown)["MAIN_CONFIG"]["SLIDE1_TITLE"].get<std::string>(), enTitle);
    // The notice is Base64 of UTF-8 text, in the caller's language too.
    const QByteArray notice = QByteArray::fromBase64(
        QByteArray::fromStdString((*fa)["MAIN_CONFIG"]["NOTICES_TEXT"].get<std::string>()));
    QVERIFY(QString::fromUtf8(notice).contains(QStringLiteral("Tovren")));
    // Both notices are compared after decoding, so the difference lies in the text itself.
    QVERIFY(QString::fromUtf8(notice) !=
            QString::fromUtf8(QByteArray::fromBase64(QByteArray::fromStdString(
                (*en)["MAIN_CONFIG"]["NOTICES_TEXT"].get<std::string>()))));
}

// Qt Test pairs this with the test of the same name by the _data suffix and runs that test once
// per row. A spec leaves out the path, which the test adds, and outcomes are kept as int to match
// the column type.
void DevServiceFrameTest::faultsAreSeenAsClientFailures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("spec");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("httpStatus");
    using O = ServiceReply::Outcome;
    QTest::newRow("404") << "api" << QByteArray(R"({"kind":"status","status":404})")
                         << int(O::BadStatus) << 404;
    QTest::newRow("500") << "api" << QByteArray(R"({"kind":"status","status":500})")
                         << int(O::BadStatus) << 500;
    // 204 is a success status, so the outcome is not BadStatus: the reply fails because an empty
    // body holds no JSON object. The status is still passed on.
    QTest::newRow("204 has no body")
        << "api" << QByteArray(R"({"kind":"status","status":204})") << int(O::Invalid) << 204;
    QTest::newRow("garbage") << "api" << QByteArray(R"({"kind":"garbage"})") << int(O::Invalid)
                             << 200;
    // Well-formed JSON is not enough; anything but an object counts as Invalid, just like garbage.
    QTest::newRow("non-object JSON")
        << "api" << QByteArray(R"({"kind":"nonobject"})") << int(O::Invalid) << 200;
    // No status line ever arrives, so the HTTP status stays 0.
    QTest::newRow("dropped connection")
        << "api" << QByteArray(R"({"kind":"drop"})") << int(O::Transport) << 0;
    QTest::newRow("location 500") << "api/ip" << QByteArray(R"({"kind":"status","status":500})")
                                  << int(O::BadStatus) << 500;
    QTest::newRow("sign-in garbage")
        << "api/signin" << QByteArray(R"({"kind":"garbage"})") << int(O::Invalid) << 200;
}

// Sets one fault, sends a request to the faulted path, compares outcome and status, then clears
// the fault and sends the same request again.
void DevServiceFrameTest::faultsAreSeenAsClientFailures() {
    QFETCH(QString, path);
    QFETCH(QByteArray, spec);
    QFETCH(int, outcome);
    QFETCH(int, httpStatus);
    Json body = Json::parse(spec.toStdString());
    // Completes the row's spec, for example to {"kind":"status","status":404,"path":"api"}.
    body["path"] = path.toStdString();
    QCOMPARE(control(m_tls, m_base, QStringLiteral("fault"), body).value("ok", false), true);

    ClientRig client(m_tls, m_base);
    // Used both with the fault and after it. Sign-in is the one path here that needs a POST with a
    // body.
    auto request = [&] {
        return path == QLatin1String("api/signin")
                   ? client.post("api/signin", {{"username", "nobody"}, {"password", "secret1"}},
                                 TokenMode::Empty)
                   : client.get(path.toStdString());
    };
    // The fault stays until cleared: the client's network layer sends a request again once
    // when its connection was closed before an answer.
    const ServiceReply failed = request();
    QCOMPARE(int(failed.outcome), outcome);
    QCOMPARE(failed.httpStatus, httpStatus);
    control(m_tls, m_base, QStringLiteral("fault"),
            {{"path", path.toStdString()}, {"kind", "none"}});
    // The identical request must now succeed, which shows that the failure above came from the
    // fault and not from the request.
    QVERIFY(request().ok());
}

// With "times" at 2, the first two requests get the 500 and the third a normal answer.
void DevServiceFrameTest::faultCanHitACountedNumberOfRequests() {
    QCOMPARE(control(m_tls, m_base, QStringLiteral("fault"),
                     {{"path", "api"}, {"kind", "status"}, {"status", 500}, {"times", 2}})
                 .value("ok", false),
             true);
    ClientRig client(m_tls, m_base);
    QCOMPARE(client.get("api").httpStatus, 500);
    QCOMPARE(client.get("api").httpStatus, 500);
    QVERIFY(client.get("api").ok());
    // A used-up fault is removed from the service's state, not kept with a count of zero.
    QCOMPARE(controlGet(m_tls, m_base, QStringLiteral("state"))["faults"].size(), size_t(0));
}

void DevServiceFrameTest::slowAnswerArrivesLate() {
    QCOMPARE(control(m_tls, m_base, QStringLiteral("fault"),
                     {{"path", "api"}, {"kind", "slow"}, {"delay_ms", 1500}})
                 .value("ok", false),
             true);
    ClientRig client(m_tls, m_base);
    QElapsedTimer timer;
    timer.start();
    const ServiceReply reply = client.get("api");
    // The bound lies 100 ms below the 1500 ms delay, which leaves room for timer inaccuracy.
    QVERIFY(timer.elapsed() >= 1400);
    QVERIFY(reply.ok());

    // A caller that stops waiting (a screen that closed) sees its own cancel, not an answer.
    ServiceRequest request;
    request.path = "api";
    request.canceller = std::make_shared<RequestCanceller>();
    // The timer fires on this thread, so it depends on send() running the event loop while it
    // waits. The canceller is the timer's context object: were it destroyed first, the call would
    // be dropped.
    QTimer::singleShot(300, request.canceller.get(), &RequestCanceller::cancel);
    timer.restart();
    const ServiceReply cancelled = client.send(request);
    QCOMPARE(int(cancelled.outcome), int(ServiceReply::Outcome::Cancelled));
    // The cancel comes at 300 ms and the answer not before 1500 ms, so returning in under 1400 ms
    // shows that send() did not wait for the answer.
    QVERIFY(timer.elapsed() < 1400);
}

// Checks which fault wins when several could apply: a path's own fault, then "*", while control
// paths are hit by neither. Without that exception a wildcard fault could not be cleared again.
void DevServiceFrameTest::wildcardFaultHitsEveryEndpointButTheControls() {
    QCOMPARE(control(m_tls, m_base, QStringLiteral("fault"),
                     {{"path", "*"}, {"kind", "status"}, {"status", 503}})
                 .value("ok", false),
             true);
    ClientRig client(m_tls, m_base);
    QCOMPARE(client.get("api").httpStatus, 503);
    QCOMPARE(client.get("api/ip").httpStatus, 503);
    QCOMPARE(controlGet(m_tls, m_base, QStringLiteral("state")).value("ok", false), true);
    // A path's own fault goes before the wildcard; clearing it leaves the wildcard.
    control(m_tls, m_base, QStringLiteral("fault"),
            {{"path", "api"}, {"kind", "status"}, {"status", 404}});
    QCOMPARE(client.get("api").httpStatus, 404);
    control(m_tls, m_base, QStringLiteral("fault"), {{"path", "api"}, {"kind", "none"}});
    QCOMPARE(client.get("api").httpStatus, 503);
    // Refused control requests change nothing.
    QCOMPARE(control(m_tls, m_base, QStringLiteral("fault"),
                     {{"path", "api"}, {"kind", "status"}, {"status", 999}})
                 .value("ok", true),
             false);
    QCOMPARE(control(m_tls, m_base, QStringLiteral("fault"),
                     {{"path", "control/state"}, {"kind", "drop"}})
                 .value("ok", true),
             false);
}

// The garbage arrives with status 200, so a caller can't tell from the status and has to notice
// that the body yields no host.
void DevServiceFrameTest::bootstrapGarbageHasNoHost() {
    control(m_tls, m_base, QStringLiteral("fault"), {{"path", "index/url"}, {"kind", "garbage"}});
    const RawReply r = httpRequest(m_tls, "GET", m_base + QStringLiteral("index/url"));
    QCOMPARE(r.status, 200);
    QVERIFY(QUrl(QString::fromUtf8(r.body)).host().isEmpty());
}

// An inactive server stays in the list with its new status, while a removed one disappears from
// it. An id that is not in the list, 99 here, is refused.
void DevServiceFrameTest::serversCanBeWithdrawnAndRemoved() {
    ClientRig client(m_tls, m_base);
    QCOMPARE(control(m_tls, m_base, QStringLiteral("server"), {{"id", "2"}, {"status", "inactive"}})
                 .value("ok", false),
             true);
    QCOMPARE(control(m_tls, m_base, QStringLiteral("server"), {{"id", "7"}, {"removed", true}})
                 .value("ok", false),
             true);
    QCOMPARE(control(m_tls, m_base, QStringLiteral("server"), {{"id", "99"}, {"removed", true}})
                 .value("ok", true),
             false);
    auto doc = client.document();
    QVERIFY(doc);
    QStringList ids, statuses;
    for (const Json& s : (*doc)["SERVERS"]) {
        ids << QString::fromStdString(s["id"]);
        statuses << QString::fromStdString(s["status"]);
    }
    QVERIFY(!ids.contains(QStringLiteral("7")));
    // Both lists were filled in the same loop, so the position of an id in one is the position of
    // its status in the other.
    QCOMPARE(statuses.at(ids.indexOf(QStringLiteral("2"))), QStringLiteral("inactive"));
    QCOMPARE(statuses.at(ids.indexOf(QStringLiteral("1"))), QStringLiteral("active"));

    // Reset is called inside the test to check its effect: server 7 is back and the list has its
    // full seven entries.
    control(m_tls, m_base, QStringLiteral("reset"), Json::object());
    doc = client.document();
    QVERIFY(doc);
    QCOMPARE((*doc)["SERVERS"].size(), size_t(7));
}

// Needs its own process, since the shared one runs with the controls on. Without them the control
// paths answer 404 to GET and POST alike.
void DevServiceFrameTest::controlsExistOnlyWhenAsked() {
    DevServiceProcess plain(m_tls);
    QVERIFY2(plain.start({.exitServers = 0, .controls = false, .extraArguments = {}}),
             qPrintable(plain.error()));
    QCOMPARE(httpRequest(m_tls, "GET", plain.baseUrl() + QStringLiteral("control/state")).status,
             404);
    QCOMPARE(httpRequest(m_tls, "POST", plain.baseUrl() + QStringLiteral("control/reset")).status,
             404);
}

// Checks the layers of the document in order: built-in values, then the file given at start, then
// patches sent through the controls. Each layer replaces only the keys it names.
void DevServiceFrameTest::documentFileAndPatchesAreMerged() {
    QTemporaryFile file;
    QVERIFY(file.open());
    // The null is deliberate: it deletes FOOT_TEXT from the document instead of setting it to
    // null, as checked below.
    file.write(R"({"MAIN_CONFIG":{"UPDATEWAIT":"10","VERSION":"9.9.9.9","FOOT_TEXT":null},
                 "USER":{"SHOWLOG":"N"}})");
    // Closing flushes the text to disk for the other process. The file itself stays until the
    // QTemporaryFile is destroyed, which happens after the service declared below it is gone.
    file.close();
    DevServiceProcess service(m_tls);
    QVERIFY2(service.start({.exitServers = 0,
                            .controls = true,
                            .extraArguments = {QStringLiteral("--document"), file.fileName()}}),
             qPrintable(service.error()));
    ClientRig client(m_tls, service.baseUrl());
    auto doc = client.document();
    QVERIFY(doc);
    QCOMPARE((*doc)["MAIN_CONFIG"]["UPDATEWAIT"], "10");
    QCOMPARE((*doc)["MAIN_CONFIG"]["VERSION"], "9.9.9.9");
    QVERIFY(!(*doc)["MAIN_CONFIG"].contains("FOOT_TEXT"));
    QCOMPARE((*doc)["MAIN_CONFIG"]["PAYMENT"], "ACTIVE");  // what the file leaves alone stays
    QCOMPARE((*doc)["USER"]["SHOWLOG"], "N");

    // A control patch goes over the file's; SOCKSPORT moves the clients' inbounds with it.
    control(m_tls, service.baseUrl(), QStringLiteral("document"),
            {{"MAIN_CONFIG", {{"UPDATEWAIT", "1"}, {"SOCKSPORT", "23456"}}}});
    doc = client.document();
    QVERIFY(doc);
    // UPDATEWAIT has gone from the file's "10" to the patch's "1", while VERSION, which the patch
    // does not name, keeps the file's value.
    QCOMPARE((*doc)["MAIN_CONFIG"]["UPDATEWAIT"], "1");
    QCOMPARE((*doc)["MAIN_CONFIG"]["VERSION"], "9.9.9.9");
    const QByteArray config = QByteArray::fromBase64(
        QByteArray::fromStdString((*doc)["SERVERS"][0]["config"].get<std::string>()));
    // The patch gave the port as the string "23456"; the inbound has to carry it as a number, or
    // get<int>() would throw.
    QCOMPARE(Json::parse(config.toStdString())["inbounds"][0]["port"].get<int>(), 23456);

    // A file that holds no JSON object stops the service at start.
    QTemporaryFile broken;
    QVERIFY(broken.open());
    // Valid JSON, but an array, so it is the missing object that is refused and not a syntax
    // error.
    broken.write("[1, 2]");
    broken.close();
    DevServiceProcess refused(m_tls);
    QVERIFY(!refused.start({.exitServers = 0,
                            .controls = false,
                            .extraArguments = {QStringLiteral("--document"), broken.fileName()}}));
    // The result is not checked because waitForFinished() also returns false when the process has
    // already ended; the state below decides.
    refused.process().waitForFinished(10000);
    QCOMPARE(refused.process().state(), QProcess::NotRunning);
    QCOMPARE(refused.process().exitCode(), 1);
}

// Runs the tests with a QCoreApplication, so no display is needed, yet timers and sockets have
// their event loop.
QTEST_GUILESS_MAIN(DevServiceFrameTest)
#include "tst_devservice_frame.moc"

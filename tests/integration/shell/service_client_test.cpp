/*
 * Sends requests through ServiceClient to an HTTPS server in the same process and checks both
 * ends: what arrived there and what ServiceReply was made of the answer. initTestCase registers
 * the routes, opens the port and then builds the preference store and the identity; run() puts a
 * fresh client over that identity for each call. The recording routes copy the request into
 * m_seen, which a test reads once its reply is there. Answers are coded under the identifier that
 * the fake host gives out, so the client can decode them. The store outlives each test, so a test
 * that changes the main URL puts base() back.
 */
#include <QCoroTask>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTemporaryDir>
#include <QtTest>

#include "black_hole.h"
#include "coro_wait.h"
#include "loopback.h"
#include "shell/client_identity.h"
#include "shell/config_document.h"
#include "shell/filter.h"
#include "shell/preference_store.h"
#include "shell/service_client.h"
#include "test_tls.h"

namespace {

// Serves as the host's identifier and as the key for coding and decoding in this test. The two
// must stay equal, or the client cannot read the answers.
const std::string kDevice = "4C4C4544-0042-3510-8052-B4C04F595331";

// Stands in for the host: it counts how often it is asked and can be told to fail.
class FakeHost : public DeviceIdSource {
public:
    bool fail = false;
    int calls = 0;
    QCoro::Task<std::string> hostDeviceId() override {
        // Counted before the failure check, so failed calls are included.
        ++calls;
        // As this is a coroutine, the exception is kept in the task and comes out where the task
        // is awaited, not at the call.
        if (fail)
            throw std::runtime_error("host gave no identifier");
        co_return kDevice;
    }
};

struct Seen {
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray contentType;
    // Needed beside value(), which returns an empty array both for a missing header and for one
    // sent empty. Names are compared without regard to case, as HTTP has it.
    bool has(const QByteArray& name) const {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    QByteArray value(const QByteArray& name) const {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

}  // namespace

class ServiceClientTest : public QObject {
    Q_OBJECT

    TestTls m_tls;
    QHttpServer m_server;
    quint16 m_port = 0;
    Seen m_seen;
    // Declared before the store that is kept in it, so the directory is removed only after the
    // store is gone.
    QTemporaryDir m_profile;
    std::unique_ptr<PreferenceStore> m_store;
    FakeHost m_host;
    // Built from the store and the host and declared after both, so it is destroyed before them.
    std::unique_ptr<ClientIdentity> m_identity;

    // The closing slash matters: the client appends the path as it stands, so "api" gives
    // .../base/api.
    std::string base() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/base/"; }

    // The client is a local object, so the wait has to finish before this returns. What carries
    // over from one call to the next is the identity and its store.
    ServiceReply run(ServiceRequest request, const TransportOptions& options) {
        ServiceClient client(*m_identity, options);
        return testing_support::waitFor(client.send(std::move(request)));
    }
    ServiceReply run(ServiceRequest request) { return run(std::move(request), trusted()); }
    TransportOptions trusted() const {
        TransportOptions o;
        o.extraCaCertificates = {m_tls.ca()};
        return o;
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_tls.ok(), qPrintable(m_tls.error()));
        auto record = [this](const QHttpServerRequest& r) {
            m_seen.headers = r.headers();
            m_seen.body = r.body();
            m_seen.contentType = r.value("Content-Type");
        };
        // Codes an answer the way the client expects it from the service, under the device
        // identifier.
        auto coded = [](const std::string& text) {
            return QByteArray::fromStdString(Filter::encrypt(text, kDevice));
        };
        // Captures by value, because record and coded are locals of this function and the handler
        // is called long after it has returned.
        m_server.route("/base/api", [=](const QHttpServerRequest& r) {
            record(r);
            return QHttpServerResponse(coded(R"({"USER":{"VIP":"FALSE"},"SERVERS":[]})"));
        });
        m_server.route("/base/api/signin", [=](const QHttpServerRequest& r) {
            record(r);
            return QHttpServerResponse(coded(R"({"STATUS":"SUC","MESSAGE":"","TOKEN":"t1"})"));
        });
        // A well-formed answer with status 200 whose content says no, to tell a refusal from a
        // failed request.
        m_server.route("/base/refuse", [=](const QHttpServerRequest&) {
            return QHttpServerResponse(coded(R"({"STATUS":"ERR","MESSAGE":"Wrong password"})"));
        });
        // The body would decode and even reports success, so only the status can make the reply
        // fail.
        m_server.route("/base/missing", [=](const QHttpServerRequest&) {
            return QHttpServerResponse("text/plain", coded(R"({"STATUS":"SUC"})"),
                                       QHttpServerResponse::StatusCode::NotFound);
        });
        m_server.route("/base/nocontent", [](const QHttpServerRequest&) {
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NoContent);
        });
        // Properly coded and valid JSON, but not an object, which is what the client requires of
        // an answer.
        m_server.route("/base/array",
                       [=](const QHttpServerRequest&) { return QHttpServerResponse(coded("[]")); });
        m_server.route("/base/string", [=](const QHttpServerRequest&) {
            return QHttpServerResponse(coded("\"x\""));
        });
        // Sent without coding, as a proxy in front of the service might do.
        m_server.route("/base/html", [](const QHttpServerRequest&) {
            return QHttpServerResponse("text/html", "<html><body>Bad gateway</body></html>");
        });
        m_server.route("/base/loop", [](const QHttpServerRequest&) {
            return QHttpServerResponse(QHttpServerResponse::StatusCode::Found);
        });
        m_server.afterRequest([this](QHttpServerResponse&& resp, const QHttpServerRequest& req) {
            if (req.url().path() == "/base/loop")
                resp.setHeader("Location", QByteArray::fromStdString(base() + "loop"));
            if (req.url().path().startsWith("/base/hop/")) {
                // "/base/hop/" is 10 characters long, so "/base/hop/4" gives 4.
                int n = req.url().path().mid(10).toInt();
                resp = QHttpServerResponse(QHttpServerResponse::StatusCode::Found);
                // Counts down and ends at api: hop/4 goes to 3, 2, 1, 0 and then api, which is
                // five redirects; hop/5 makes six.
                resp.setHeader("Location", QByteArray::fromStdString(
                                               n > 0 ? base() + "hop/" + std::to_string(n - 1)
                                                     : base() + "api"));
            }
            return std::move(resp);
        });
        // Makes the hop paths known to the server. Its "x" does not reach the client, since the
        // hook above replaces the whole answer.
        m_server.route("/base/hop/<arg>", [](int) { return QHttpServerResponse("x"); });
        m_server.sslSetup(m_tls.certificate(), m_tls.key());
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);

        m_store = std::make_unique<PreferenceStore>(m_profile.path());
        // Has to follow listen(), because base() contains the port.
        m_store->setString(pref::kUrl, base());
        // The accented letters and the empty fields are there for the User-Agent check in
        // headersWithoutStoredToken.
        DeviceInfo device{"Debian GNU/Linux", "12", "", "us\xC3\xA9r", "h\xC3\xB6st", ""};
        // The two locales differ so that a mix-up shows: fa_IR ends up in the LANG header as "fa",
        // en_US in the User-Agent as "EN".
        m_identity = std::make_unique<ClientIdentity>(
            *m_store, m_host, device, [] { return std::string("fa_IR"); },
            [] { return std::string("en_US"); });
    }

    void headersWithoutStoredToken() {
        // Makes the test independent of what other tests left in the store.
        m_store->remove(pref::kToken);
        ServiceReply reply = run({.path = "api"});
        QVERIFY2(reply.ok(), reply.error.c_str());
        QCOMPARE(reply.body["USER"]["VIP"].get<std::string>(), std::string("FALSE"));
        // With the default token mode and nothing stored, the header is left out altogether, not
        // sent empty.
        QVERIFY(!m_seen.has("TOKEN"));
        QCOMPARE(m_seen.value("DEVICEID").toStdString(), kDevice);
        QCOMPARE(m_seen.value("APP"), QByteArray("WINDOWS"));
        QCOMPARE(m_seen.value("LANG"), QByteArray("fa"));
        QCOMPARE(m_seen.value("VER").toStdString(), ClientIdentity::versionText());
        QCOMPARE(m_seen.value("Cache-Control"), QByteArray("no-cache"));
        // Each accented letter, two bytes in UTF-8, becomes a single underscore. Empty fields keep
        // their place: the third leaves "-us_r" without a front part, and the last leaves "; ;".
        QCOMPARE(m_seen.value("User-Agent").toStdString(),
                 "Windows Debian GNU/Linux-12; -us_r; h_st; ; EN; " +
                     ClientIdentity::versionText() + "; " + kDevice);
    }

    // The identifier is fetched from the host once and reused: two user agents built on a fresh
    // install end with the same identifier, which is the DEVICEID header of the requests.
    void userAgentsEndWithTheDeviceIdHeader() {
        // Gives a different identifier on each call, so a second fetch would show as HOST-ID-2 in
        // one of the strings and not only in the count.
        struct CountingHost : DeviceIdSource {
            int calls = 0;
            QCoro::Task<std::string> hostDeviceId() override {
                co_return "HOST-ID-" + std::to_string(++calls);
            }
        } host;
        QTemporaryDir dir;
        PreferenceStore store(dir.path());
        store.setString(pref::kUrl, base());
        ClientIdentity identity(
            store, host, {}, [] { return std::string("en"); }, [] { return std::string("en"); });
        // Asked for before any request is sent, so the identifier is first fetched here and not by
        // the client.
        const std::string first = testing_support::waitFor(identity.userAgent());
        const std::string second = testing_support::waitFor(identity.userAgent());
        ServiceClient client(identity, trusted());
        // Clears what earlier tests recorded, so the header found below must come from this
        // request.
        m_seen = {};
        // The test service codes its answers for another identifier: only the request counts.
        testing_support::waitFor(client.send({.path = "api"}));
        QVERIFY(m_seen.has("DEVICEID"));
        const std::string header = m_seen.value("DEVICEID").toStdString();
        QCOMPARE(header, std::string("HOST-ID-1"));
        // Compares the tail only: for "HOST-ID-1" that is the last 9 + 2 = 11 characters, ";
        // HOST-ID-1". The size is checked first because the unsigned subtraction would wrap on a
        // shorter string.
        for (const std::string& agent : {first, second, m_seen.value("User-Agent").toStdString()})
            QVERIFY2(agent.size() > header.size() + 2 &&
                         agent.compare(agent.size() - header.size() - 2, std::string::npos,
                                       "; " + header) == 0,
                     agent.c_str());
        QCOMPARE(host.calls, 1);
    }

    void tokenRules() {
        // Kept in protected form in the store, yet the header must carry the plain token.
        m_store->setProtected(pref::kToken, "secret-token");
        QVERIFY(run({.path = "api"}).ok());
        QCOMPARE(m_seen.value("TOKEN"), QByteArray("secret-token"));
        // Empty wins over the stored token, and the language given here replaces the one from the
        // locale for this request.
        QVERIFY(run({.path = "api", .token = TokenMode::Empty, .language = "tr"}).ok());
        // Checked apart from the value, since a missing header would also read as an empty value.
        QVERIFY(m_seen.has("TOKEN"));
        QCOMPARE(m_seen.value("TOKEN"), QByteArray());
        QCOMPARE(m_seen.value("LANG"), QByteArray("tr"));
        m_store->remove(pref::kToken);
        // In this mode a missing token is sent as the word null instead of the header being left
        // out.
        QVERIFY(run({.path = "api", .token = TokenMode::StoredAsText}).ok());
        QCOMPARE(m_seen.value("TOKEN"), QByteArray("null"));
        QVERIFY(run({.path = "api", .extraHeaders = {{"SERVERID", "7"}}}).ok());
        QCOMPARE(m_seen.value("SERVERID"), QByteArray("7"));
    }

    void formFieldsAreCodedNamesInClear() {
        ServiceReply reply = run({.path = "api/signin",
                                  .post = true,
                                  .form = {{"USERNAME", "ali"}, {"PASSWORD", "p@ss wörd"}},
                                  .token = TokenMode::Empty});
        QVERIFY(reply.succeeded());
        QCOMPARE(configdoc::text(reply.body, "TOKEN"), std::string("t1"));
        QVERIFY(m_seen.contentType.startsWith("multipart/form-data"));
        QVERIFY(m_seen.body.contains("name=\"USERNAME\""));
        QVERIFY(!m_seen.body.contains("p@ss"));
        for (const auto& [name, plain] :
             {std::pair{"USERNAME", "ali"}, {"PASSWORD", "p@ss wörd"}}) {
            // A part's value starts right after the blank line that closes its headers, so the
            // marker includes both line ends.
            QByteArray marker = QByteArray("name=\"") + name + "\"\r\n\r\n";
            qsizetype start = m_seen.body.indexOf(marker);
            QVERIFY(start >= 0);
            start += marker.size();
            // Takes everything up to the next line end, which relies on the coded text having no
            // line break in it.
            QByteArray value = m_seen.body.mid(start, m_seen.body.indexOf("\r\n", start) - start);
            QCOMPARE(Filter::decrypt(value.toStdString(), kDevice), std::string(plain));
        }
    }

    void refusalKeepsMessage() {
        ServiceReply reply = run({.path = "refuse", .post = true});
        // ok() says that a readable answer came back, succeeded() that its STATUS reports success;
        // a refusal has the first without the second.
        QVERIFY(reply.ok());
        QVERIFY(!reply.succeeded());
        QCOMPARE(reply.message(), std::string("Wrong password"));
    }

    void badRepliesFail_data() {
        QTest::addColumn<QString>("path");
        // The outcome travels as an int, so the enum needs no registration with Qt's meta-type
        // system.
        QTest::addColumn<int>("outcome");
        using O = ServiceReply::Outcome;
        QTest::newRow("404 with a decodable body") << "missing" << int(O::BadStatus);
        // 204 passes as a good status, so the reply fails on its empty body: Invalid, not
        // BadStatus.
        QTest::newRow("204 no content") << "nocontent" << int(O::Invalid);
        QTest::newRow("array") << "array" << int(O::Invalid);
        QTest::newRow("json string") << "string" << int(O::Invalid);
        QTest::newRow("html error page") << "html" << int(O::Invalid);
        QTest::newRow("redirect loop") << "loop" << int(O::Transport);
        // One more than the limit, which followsUpToFiveRedirects checks from the other side with
        // hop/4.
        QTest::newRow("six redirects") << "hop/5" << int(O::Transport);
        QTest::newRow("unknown path") << "nothing/here" << int(O::BadStatus);
    }
    void badRepliesFail() {
        QFETCH(QString, path);
        QFETCH(int, outcome);
        ServiceReply reply = run({.path = path.toStdString()});
        QCOMPARE(int(reply.outcome), outcome);
        QVERIFY(!reply.ok() && !reply.succeeded());
    }

    void followsUpToFiveRedirects() {
        ServiceReply reply = run({.path = "hop/4"});
        QVERIFY2(reply.ok(), reply.error.c_str());
    }

    void mainUrlIsUsedAsItStands() {
        m_store->setString(pref::kUrl, "https://127.0.0.1:" + std::to_string(m_port) + "/base");
        ServiceReply reply = run({.path = "api"});  // ".../baseapi": wrong address
        // Put back before the checks, because a failing QCOMPARE leaves the function at once and
        // later tests would then use the wrong address.
        m_store->setString(pref::kUrl, base());
        QCOMPARE(int(reply.outcome), int(ServiceReply::Outcome::BadStatus));
        QCOMPARE(reply.httpStatus, 404);
    }

    void untrustedCertificateFails() {
        // Default options lack the test CA, so the handshake fails before any answer is read.
        ServiceReply reply = run({.path = "api"}, TransportOptions{});
        QCOMPARE(int(reply.outcome), int(ServiceReply::Outcome::Transport));
    }

    void hostNameIsVerified() {
        // Same trusted certificate, but served on an address it does not name.
        QHttpServer other;
        other.route("/base/api", [] { return QHttpServerResponse("x"); });
        other.sslSetup(m_tls.certificate(), m_tls.key());
        quint16 port = other.listen(QHostAddress("127.0.0.2"), 0);
        QVERIFY(port != 0);
        m_store->setString(pref::kUrl, "https://127.0.0.2:" + std::to_string(port) + "/base/");
        ServiceReply reply = run({.path = "api"});
        m_store->setString(pref::kUrl, base());
        QCOMPARE(int(reply.outcome), int(ServiceReply::Outcome::Transport));
    }

    void connectTimeoutIsToldFromCancel() {
        BlackHole hole;
        m_store->setString(pref::kUrl, "https://127.0.0.1:" + std::to_string(hole.port()) + "/");
        TransportOptions quick = trusted();
        quick.connectTimeout = std::chrono::milliseconds(800);
        QElapsedTimer clock;
        clock.start();
        ServiceReply reply = run({.path = "api"}, quick);
        QCOMPARE(int(reply.outcome), int(ServiceReply::Outcome::Timeout));
        // Shows that the time-out was waited for, with 100 ms of slack for an early timer.
        QVERIFY(clock.elapsed() >= 700);

        auto canceller = std::make_shared<RequestCanceller>();
        QTimer::singleShot(200, canceller.get(), &RequestCanceller::cancel);
        reply =
            run({.path = "api", .canceller = canceller});  // 10 s time-out: the cancel comes first
        QCOMPARE(int(reply.outcome), int(ServiceReply::Outcome::Cancelled));
        m_store->setString(pref::kUrl, base());
    }

    // A service that takes the request and never answers: the whole-request limit ends it as a
    // time-out, the client's own or the one the request gives.
    void silentServiceTimesOut() {
        loopback::SilentServer silent;
        m_store->setString(pref::kUrl, silent.url().toStdString());
        TransportOptions quick = trusted();
        // Only the whole-request limit is shortened; the connection itself succeeds, so the
        // connect time-out plays no part.
        quick.serviceLimits.total = std::chrono::milliseconds(600);
        QElapsedTimer clock;
        clock.start();
        ServiceReply reply = run({.path = "api"}, quick);
        QCOMPARE(int(reply.outcome), int(ServiceReply::Outcome::Timeout));
        QVERIFY(clock.elapsed() >= 550);
        // This call uses the default client options, so the 400 ms can only come from the
        // request's own limits.
        reply = run({.path = "api/signin",
                     .post = true,
                     .form = {{"USERNAME", "ali"}},
                     .limits = RequestLimits{std::chrono::milliseconds(400)}});
        QCOMPARE(int(reply.outcome), int(ServiceReply::Outcome::Timeout));
        // One connection for each of the two requests: neither is sent again after its time-out.
        QCOMPARE(silent.accepted, 2);
        QVERIFY(silent.received.contains("GET /api HTTP/1.1"));
        QVERIFY(silent.received.contains("POST /api/signin HTTP/1.1"));
        m_store->setString(pref::kUrl, base());
    }

    // A request whose owner goes ends at once as cancelled, not at a time-out.
    void ownerGoingCancels() {
        loopback::SilentServer silent;
        m_store->setString(pref::kUrl, silent.url().toStdString());
        auto* screen = new QObject;
        // Deletes the owner from the event loop while run() is waiting, which clears the QPointer
        // that the request holds.
        QTimer::singleShot(200, screen, [screen] { delete screen; });
        ServiceReply reply = run({.path = "api", .owner = QPointer<QObject>(screen)});
        QCOMPARE(int(reply.outcome), int(ServiceReply::Outcome::Cancelled));
        m_store->setString(pref::kUrl, base());
    }

    void missingDeviceIdentityStopsBeforeSending() {
        QTemporaryDir dir;
        // A store of its own, because the shared one may already hold an identifier and the host
        // would then not be asked.
        PreferenceStore store(dir.path());
        store.setString(pref::kUrl, base());
        FakeHost host;
        host.fail = true;
        ClientIdentity identity(
            store, host, {}, [] { return std::string("en"); }, [] { return std::string("en"); });
        ServiceClient client(identity, trusted());
        m_seen = {};
        // A missing identity reaches the caller as an exception, not as a reply with an outcome.
        QVERIFY_THROWS_EXCEPTION(IdentityUnavailable,
                                 testing_support::waitFor(client.send({.path = "api"})));
        QVERIFY(m_seen.headers.isEmpty());
        // Nothing is stored after a failure, so the next request asks the host again.
        QVERIFY(!store.contains(pref::kDeviceId));
        // Once the host answers, the identifier is stored and not asked for again.
        host.fail = false;
        // The same client and identity recover without being rebuilt, so the failure is not
        // remembered.
        QVERIFY(testing_support::waitFor(client.send({.path = "api"})).ok());
        QCOMPARE(store.getString(pref::kDeviceId).value(), kDevice);
        int calls = host.calls;
        QVERIFY(testing_support::waitFor(client.send({.path = "api"})).ok());
        QCOMPARE(host.calls, calls);
    }
};

QTEST_GUILESS_MAIN(ServiceClientTest)
#include "service_client_test.moc"

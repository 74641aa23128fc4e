// The UI module's one HTTP transport against servers on 127.0.0.1: headers and form bodies as
// sent, trust anchors, the connect, first-byte and whole-request time-outs, cancellation by owner
// and by canceller, and how answers are classified.

#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QtTest>

#include "black_hole.h"
#include "loopback.h"
#include "run_task.h"
#include "shell/http_transport.h"
#include "test_tls.h"

using namespace std::chrono_literals;
using Outcome = HttpResponse::Outcome;

// The handlers of m_server and the tests share m_headers, m_body and m_contentType: /echo fills
// them before its answer goes out, so a test may read them once its request has returned.
class HttpTransportTest : public QObject {
    Q_OBJECT

    TestTls m_tls;
    QHttpServer m_server;
    // Stays 0 until initTestCase has the server listening, so url() gives a usable address only
    // after that.
    quint16 m_port = 0;
    // These three hold the latest request to /echo. The other routes leave them alone, so they say
    // nothing about a request sent elsewhere.
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    QByteArray m_contentType;

    // The format brings the slash before the path, so callers pass "echo" and not "/echo".
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("https://127.0.0.1:%1/%2").arg(m_port).arg(path));
    }
    // Adds the test CA and leaves the other options at their defaults. Without that CA the TLS
    // handshake with m_server fails, as trustAnchorsFromTheCommandLine shows.
    TransportOptions trusted() const {
        TransportOptions o;
        o.extraCaCertificates = {m_tls.ca()};
        return o;
    }
    static HttpResponse get(HttpTransport& transport, HttpRequest request) {
        return runTask(transport.get(std::move(request)), 20000);
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_tls.ok(), qPrintable(m_tls.error()));
        // Copies what it needs, because the request object belongs to the server and is only lent
        // to the handler for this call.
        m_server.route("/echo", [this](const QHttpServerRequest& r) {
            m_headers = r.headers();
            m_body = r.body();
            m_contentType = r.value("Content-Type");
            return QHttpServerResponse("text/plain", "echoed");
        });
        m_server.route("/missing", [](const QHttpServerRequest&) {
            return QHttpServerResponse("text/plain", "not here",
                                       QHttpServerResponse::StatusCode::NotFound);
        });
        m_server.route("/big", [](const QHttpServerRequest&) {
            return QHttpServerResponse("application/octet-stream", QByteArray(64 * 1024, 'x'));
        });
        // The redirect leaves this handler without a target; the afterRequest hook below adds the
        // Location header that points back to the same path.
        m_server.route("/loop", [](const QHttpServerRequest&) {
            return QHttpServerResponse(QHttpServerResponse::StatusCode::Found);
        });
        // Runs for the answers of the other routes too, so it has to hand back those it does not
        // change.
        m_server.afterRequest([this](QHttpServerResponse&& resp, const QHttpServerRequest& req) {
            if (req.url().path() == "/loop")
                resp.setHeader("Location", url("loop").toEncoded());
            return std::move(resp);
        });
        // TLS is set up before the port opens. Port 0 lets the system pick a free one, and
        // listen() returns 0 on failure, which the next check catches.
        m_server.sslSetup(m_tls.certificate(), m_tls.key());
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
    }

    void headersAndFormAsSent() {
        HttpTransport transport(trusted());
        // TOKEN has an empty value on purpose: it must arrive as a header with nothing in it
        // rather than be dropped.
        HttpResponse r =
            get(transport,
                {.url = url("echo"), .headers = {{"TOKEN", ""}, {"LANG", "fa"}, {"X-Two", "2"}}});
        QVERIFY2(r.success(), r.error.c_str());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("echoed"));
        QByteArrayList names;
        // Skips the headers that the client adds by itself. The rest keep the order of arrival, so
        // the comparison below also checks that they come in the order given.
        for (const auto& [name, value] : m_headers)
            if (name == "TOKEN" || name == "LANG" || name == "X-Two")
                names << name + "=" + value;
        QCOMPARE(names, (QByteArrayList{"TOKEN=", "LANG=fa", "X-Two=2"}));

        r = runTask(
            transport.post({.url = url("echo"),
                            .form = {{"USERNAME", "ali"}, {"PASSWORD", "p@ss w\xc3\xb6rd"}}}),
            20000);
        QVERIFY2(r.success(), r.error.c_str());
        QVERIFY(m_contentType.startsWith("multipart/form-data; boundary="));
        // The boundary may be quoted: from boundary="abc" this takes "abc" with its quotes, the
        // next step cuts them off, and the two dashes that start a delimiter line in the body make
        // it --abc.
        QByteArray boundary = m_contentType.mid(m_contentType.indexOf('=') + 1);
        if (boundary.startsWith('"'))
            boundary = boundary.mid(1, boundary.size() - 2);
        boundary.prepend("--");
        QCOMPARE(m_body.count(boundary), 3);  // two parts and the closing line
        QVERIFY(
            m_body.contains("Content-Disposition: form-data; name=\"USERNAME\"\r\n\r\nali\r\n"));
        // The blank line straight after Content-Disposition shows that a part carries no other
        // header, and the two bytes of the UTF-8 letter travel unescaped.
        QVERIFY(m_body.contains(
            "Content-Disposition: form-data; name=\"PASSWORD\"\r\n\r\np@ss w\xc3\xb6rd\r\n"));

        // A POST without fields sends no body at all, not an empty form.
        r = runTask(transport.post({.url = url("echo")}), 20000);
        QVERIFY(r.success());
        // The handler overwrites m_body on each request, so an empty value comes from this POST
        // and is not left over from the form before it.
        QCOMPARE(m_body, QByteArray());
        QVERIFY(!m_contentType.startsWith("multipart/"));
    }

    void trustAnchorsFromTheCommandLine() {
        HttpTransport plain{TransportOptions{}};
        HttpResponse r = get(plain, {.url = url("echo")});
        QCOMPARE(r.outcome, Outcome::Transport);  // our own CA is not trusted by default

        // The option is accepted in both spellings, with the file as the next argument or joined
        // by an equals sign.
        for (const QStringList& args : {QStringList{"Tovren", "--ca-file", m_tls.caFile()},
                                        QStringList{"Tovren", "--ca-file=" + m_tls.caFile()}}) {
            // Declared inside the loop so that a message from the first spelling cannot be taken
            // for one from the second.
            QString error;
            HttpTransport withCa(TransportOptions::fromArguments(args, &error));
            QVERIFY2(error.isEmpty(), qPrintable(error));
            r = get(withCa, {.url = url("echo")});
            QVERIFY2(r.success(), r.error.c_str());
        }
        // A file without a certificate is reported and adds no trust.
        QString error;
        const TransportOptions none =
            TransportOptions::fromArguments({"--ca-file", m_tls.keyFile()}, &error);
        QVERIFY(!error.isEmpty());
        QVERIFY(none.extraCaCertificates.isEmpty());
        // The CA's own certificate served on an address it does not name: still refused.
        QHttpServer other;
        other.route("/echo", [] { return QHttpServerResponse("x"); });
        other.sslSetup(m_tls.certificate(), m_tls.key());
        const quint16 port = other.listen(QHostAddress("127.0.0.2"), 0);
        QVERIFY(port != 0);
        // This transport trusts the CA, so the refusal comes from the address and not from an
        // unknown issuer.
        HttpTransport trusting(trusted());
        r = get(trusting, {.url = QUrl(QStringLiteral("https://127.0.0.2:%1/echo").arg(port))});
        QCOMPARE(r.outcome, Outcome::Transport);
    }

    void answersAndFailures() {
        HttpTransport transport(trusted());
        HttpResponse r = get(transport, {.url = url("missing")});
        QCOMPARE(r.outcome, Outcome::Answered);  // an error status is still an answer
        QCOMPARE(r.status, 404);
        QCOMPARE(r.body, QByteArray("not here"));
        QVERIFY(!r.success());

        // The redirect is followed rather than returned: a 302 handed back as it is would count as
        // Answered.
        QCOMPARE(get(transport, {.url = url("loop")}).outcome, Outcome::Transport);

        // The body is 64 * 1024 = 65536 bytes. A limit of 1024 stops it, while a limit of exactly
        // 65536 lets it through, so the limit itself is still allowed.
        r = get(transport, {.url = url("big"), .maxBodyBytes = 1024});
        QCOMPARE(r.outcome, Outcome::TooLarge);
        QVERIFY(get(transport, {.url = url("big"), .maxBodyBytes = 64 * 1024}).success());

        // Nothing listens on a port that was just free.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        // Read before close(), since a QTcpServer that no longer listens reports port 0.
        const quint16 closed = probe.serverPort();
        probe.close();
        r = get(transport, {.url = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(closed))});
        QCOMPARE(r.outcome, Outcome::Transport);
    }

    // A connection that never completes ends at the connect time-out; a cancel that comes
    // first is told apart from it.
    void connectTimeoutAndCancel() {
        BlackHole hole;
        const QUrl address(QStringLiteral("https://127.0.0.1:%1/").arg(hole.port()));
        TransportOptions quick = trusted();
        quick.connectTimeout = 600ms;
        HttpTransport transport(quick);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(get(transport, {.url = address}).outcome, Outcome::Timeout);
        // Shows that the attempt really waited and was not refused at once. The 50 ms below the
        // limit allow for a timer that fires slightly early.
        QVERIFY2(clock.elapsed() >= 550, qPrintable(QString::number(clock.elapsed())));

        HttpTransport patient(trusted());  // 10 s
        auto canceller = std::make_shared<RequestCanceller>();
        // Fires from the event loop while the request below is being waited for. The canceller is
        // the timer's context, and the shared pointer held here keeps it alive until then.
        QTimer::singleShot(200, canceller.get(), &RequestCanceller::cancel);
        clock.restart();
        QCOMPARE(get(patient, {.url = address, .canceller = canceller}).outcome,
                 Outcome::Cancelled);
        // Lies well between the cancel at 200 ms and the 10 s connect time-out, so a pass means
        // that the cancel ended the request.
        QVERIFY(clock.elapsed() < 5000);
        // A cancelled canceller stops later requests before they are sent.
        QCOMPARE(get(patient, {.url = url("echo"), .canceller = canceller}).outcome,
                 Outcome::Cancelled);
    }

    // A server that accepts the request and never answers: the connection is made and the
    // request sent, so only the whole-request and first-byte limits end it.
    void silentServerEndsAtTheRequestLimits_data() {
        QTest::addColumn<int>("totalMs");
        QTest::addColumn<int>("firstByteMs");
        QTest::addColumn<int>("endsAfterMs");
        // A first-byte limit of 0 means none: the request still lasts for the whole 700 ms.
        QTest::newRow("whole request") << 700 << 0 << 700;
        QTest::newRow("first byte before the whole") << 6000 << 500 << 500;
    }
    void silentServerEndsAtTheRequestLimits() {
        QFETCH(int, totalMs);
        QFETCH(int, firstByteMs);
        QFETCH(int, endsAfterMs);
        loopback::SilentServer silent;
        HttpTransport transport(trusted());
        QElapsedTimer clock;
        clock.start();
        const HttpResponse r = get(transport, {.url = QUrl(silent.url()),
                                               .limits = {std::chrono::milliseconds(totalMs),
                                                          std::chrono::milliseconds(firstByteMs)}});
        QCOMPARE(r.outcome, Outcome::Timeout);
        // For the second row the window is 450 to 3500 ms, which closes before the 6000 ms
        // whole-request limit, so only the first-byte limit can satisfy it.
        QVERIFY2(clock.elapsed() >= endsAfterMs - 50 && clock.elapsed() < endsAfterMs + 3000,
                 qPrintable(QString::number(clock.elapsed())));
        // One connection means that the transport did not try again after the time-out.
        QCOMPARE(silent.accepted, 1);
        QVERIFY(silent.received.startsWith("GET / HTTP/1.1\r\n"));
    }

    void ownerGoing() {
        loopback::SilentServer silent;
        HttpTransport transport(trusted());
        auto* owner = new QObject;
        // The deletion happens inside the event loop while get() waits. It clears the QPointer in
        // the request, and the raw pointer must not be used afterwards.
        QTimer::singleShot(200, owner, [owner] { delete owner; });
        QElapsedTimer clock;
        clock.start();
        HttpResponse r =
            get(transport, {.url = QUrl(silent.url()), .owner = QPointer<QObject>(owner)});
        QCOMPARE(r.outcome, Outcome::Cancelled);
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(silent.accepted, 1);

        // An owner that is already gone: nothing is sent.
        r = get(transport, {.url = QUrl(silent.url()), .owner = QPointer<QObject>()});
        // An owner that is given but null cancels the request, while requests that leave the owner
        // out run normally.
        QCOMPARE(r.outcome, Outcome::Cancelled);
        // Gives the event loop time to accept a stray connection; without the wait the count could
        // be compared before one showed up.
        QTest::qWait(100);
        QCOMPARE(silent.accepted, 1);
    }
};

// Makes a QCoreApplication, whose event loop is enough for sockets and timers, so the test runs
// without a display.
QTEST_GUILESS_MAIN(HttpTransportTest)
#include "http_transport_test.moc"

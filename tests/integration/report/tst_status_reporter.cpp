#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QtTest>
#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "connection_settings.h"
#include "core_control.h"
#include "core_library.h"
#include "status_reporter.h"
#include "test_tls.h"
#include "traffic_counter.h"

using namespace std::chrono_literals;

namespace {

class StubLibrary : public CoreLibrary {
public:
    std::atomic<int> stops{0};
    std::string startXray(const std::string&) override { return "OK"; }
    std::string stopXray() override {
        ++stops;
        return "OK";
    }
    std::string startSingBox(const std::string&) override { return "OK"; }
    std::string stopSingBox() override { return "OK"; }
    std::string startTun2Socks(const std::string&, const std::string&, const std::string&,
                               const std::string&, const std::string&, const std::string&,
                               const std::string&, int64_t) override {
        return "OK";
    }
    std::atomic<int> tunnelStops{0};
    std::string stopTun2Socks() override {
        ++tunnelStops;
        return "OK";
    }
    int64_t coreStatus() override { return 1; }
};

// A thread-safe stream for the diagnostic lines.
class LockedStream {
public:
    std::ostringstream stream;
};

}  // namespace

class StatusReporterTest : public QObject {
    Q_OBJECT

    TestTls m_tls;
    QHttpServer m_server;
    quint16 m_port = 0;
    // Plain http, where a redirect must never take the token.
    QHttpServer m_plain;
    quint16 m_plainPort = 0;
    std::atomic<int> m_plainRequests{0};
    std::mutex m_mutex;
    std::vector<QList<QPair<QByteArray, QByteArray>>> m_requests;
    QByteArray m_answer = "ok";

    struct Rig {
        StubLibrary library;
        ConnectionSettings settings;
        std::ostringstream out;
        CoreControl core{library, settings, [](const std::string&, const std::string&) {}, out,
                         [](std::function<void()> job) {
                             job();
                             return true;
                         }};
        std::atomic<int64_t> clock{1'700'000'000};
        int64_t clockStep = 60;  // each read is one cycle later
        std::atomic<uint64_t> total{1000};
        StatusReporter reporter;
        Rig(const std::string& caPem, std::chrono::milliseconds cycle = 40ms)
            : reporter(
                  settings, core, out,
                  {.cycle = cycle, .extraCaPem = caPem, .transferTimeoutSeconds = 10},
                  [this] { return clock.fetch_add(clockStep); },
                  [this] { return traffic::Total(total.load()); }) {
            core.setOnStarted([this] { reporter.onStart(); });
        }
        // Reporter workers hold on to this rig: it goes only once they have ended.
        ~Rig() {
            core.stop();
            settings.reset();
            QElapsedTimer wait;
            wait.start();
            while (reporter.activeWorkers() > 0 && wait.elapsed() < 10000)
                QTest::qWait(20);
            if (reporter.activeWorkers() > 0)
                qFatal("a reporter worker did not end");
        }
    };

    ConnectionValues values(int32_t updateWait) const {
        ConnectionValues v;
        v.APPURL = "https://127.0.0.1:" + std::to_string(m_port) + "/base/";
        v.TOKEN = "tok";
        v.DEVICEID = "00112233-4455-6677-8899-AABBCCDDEEFF";
        v.VERSION = "1.0.0.1";
        v.APP = "WINDOWS";
        v.SERVERID = "7";
        v.UA = "Windows x; y";
        v.SERVERCORE = "xray";
        v.UPDATEWAIT = updateWait;
        return v;
    }
    std::string caPem() const {
        QFile f(m_tls.caFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    int requests() {
        std::lock_guard lock(m_mutex);
        return int(m_requests.size());
    }
    QByteArray header(int i, const QByteArray& name) {
        std::lock_guard lock(m_mutex);
        for (auto& h : m_requests.at(i))
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return "<absent>";
    }
    // Lets the reporter run `cycles` cycles while the server answers.
    void cycles(int n) { QTest::qWait(n * 40 + 25); }

private slots:
    void initTestCase() {
        QVERIFY2(m_tls.ok(), qPrintable(m_tls.error()));
        m_server.route("/base/api/serverstatus", [this](const QHttpServerRequest& r) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(r.headers());
            return QHttpServerResponse(m_answer);
        });
        // Redirects: to plain http on this machine, and to the https address above.
        m_server.route("/to-http/api/serverstatus", [this] {
            return redirect("http://127.0.0.1:" + QByteArray::number(m_plainPort) +
                            "/base/api/serverstatus");
        });
        m_server.route("/to-https/api/serverstatus", [this] {
            return redirect("https://127.0.0.1:" + QByteArray::number(m_port) +
                            "/base/api/serverstatus");
        });
        m_server.sslSetup(m_tls.certificate(), m_tls.key());
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port);
        m_plain.route("/base/api/serverstatus", [this] {
            ++m_plainRequests;
            return QHttpServerResponse(QByteArray("inactive account"));
        });
        m_plainPort = m_plain.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_plainPort);
    }
    static QHttpServerResponse redirect(const QByteArray& location) {
        QHttpServerResponse response(QHttpServerResponse::StatusCode::Found);
        response.setHeader("Location", location);
        return response;
    }
    void init() {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
        m_answer = "ok";
    }

    void dueRule() {
        // UPDATEWAIT 5: the fourth cycle; 3: the second; 2, 1 and 0: every cycle.
        QVERIFY(!StatusReporter::due(180, 0, 5));
        QVERIFY(StatusReporter::due(240, 0, 5));
        QVERIFY(!StatusReporter::due(60, 0, 3));
        QVERIFY(StatusReporter::due(120, 0, 3));
        for (int w : {2, 1, 0})
            QVERIFY(StatusReporter::due(60, 0, w));
        QVERIFY(StatusReporter::saysInactive("account inactive"));
        QVERIFY(!StatusReporter::saysInactive("Inactive"));
        QVERIFY(!StatusReporter::saysInactive("inactiv"));
        QVERIFY(!StatusReporter::saysInactive(""));
    }

    // libcurl (and what it pulls in) is loaded with the first report, not when the host starts:
    // a reporter that has not sent anything has not loaded it.
    void libcurlLoadsWithTheFirstReport() {
        const auto curlMapped = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libcurl");
        };
        Rig rig(caPem());
        QVERIFY(!curlMapped());
        rig.settings.store(values(2));
        rig.core.start();
        QTRY_VERIFY_WITH_TIMEOUT(requests() >= 1, 3000);
        rig.core.stop();
        rig.settings.reset();
        QVERIFY(curlMapped());
    }

    void headersInOrderAndTraffic() {
        Rig rig(caPem());
        rig.settings.store(values(2));
        rig.core.start();
        rig.total = 1500;
        cycles(1);
        QTRY_VERIFY_WITH_TIMEOUT(requests() >= 1, 3000);
        rig.total = 1200;  // a falling total reports 0
        QTRY_VERIFY_WITH_TIMEOUT(requests() >= 2, 3000);
        rig.core.stop();
        rig.settings.reset();

        std::vector<QByteArray> names;
        {
            std::lock_guard lock(m_mutex);
            const QList<QByteArray> ours = {"TOKEN",    "DEVICEID",      "SERVERSTATUS",
                                            "VERSION",  "APP",           "TRAFFIC",
                                            "SERVERID", "Cache-Control", "User-Agent"};
            for (auto& h : m_requests[0])
                for (auto& n : ours)
                    if (h.first.compare(n, Qt::CaseInsensitive) == 0)
                        names.push_back(n);
            QCOMPARE(names, std::vector<QByteArray>(ours.begin(), ours.end()));
        }
        QCOMPARE(header(0, "TOKEN"), QByteArray("tok"));
        QCOMPARE(header(0, "SERVERSTATUS"), QByteArray("ON"));
        QCOMPARE(header(0, "TRAFFIC"), QByteArray("500"));
        QCOMPARE(header(0, "User-Agent"), QByteArray("Windows x; y"));
        QCOMPARE(header(1, "TRAFFIC"), QByteArray("0"));
        QVERIFY(rig.out.str().find("ok\n") != std::string::npos);  // the body, one line
        QVERIFY(rig.out.str().find("tok") == std::string::npos);   // never the token
    }

    void updateWaitFiveReportsEveryFourthCycle() {
        Rig rig(caPem());
        rig.settings.store(values(5));
        const int64_t start = rig.clock.load();
        rig.core.start();
        // The clock is read once at start and once per cycle; once cycle 10 has read it, cycle 9
        // (and its report, if any) is over. Reports are due at cycles 4 and 8.
        QTRY_VERIFY_WITH_TIMEOUT(rig.clock.load() - start >= 11 * 60, 20000);
        const int n = requests();
        rig.core.stop();
        rig.settings.reset();
        QTRY_COMPARE_WITH_TIMEOUT(rig.reporter.activeWorkers(), 0, 5000);
        QCOMPARE(n, 2);
    }

    void inactiveStopsTheCores_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("stops");
        QTest::newRow("inactive inside a text") << QByteArray("{\"s\":\"inactive\"}") << true;
        QTest::newRow("capital I") << QByteArray("Inactive account") << false;
        QTest::newRow("short") << QByteArray("inactiv") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void inactiveStopsTheCores() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, stops);
        m_answer = answer;
        Rig rig(caPem());
        rig.settings.store(values(0));
        rig.core.start();
        QTRY_VERIFY_WITH_TIMEOUT(requests() >= 1, 3000);
        cycles(3);
        QCOMPARE(rig.library.stops.load() > 0, stops);
        QCOMPARE(rig.core.runningFlag(), !stops);
        if (stops) {
            const int n = requests();
            cycles(3);
            QCOMPARE(requests(), n);  // the reporter ended
            QCOMPARE(rig.settings.snapshot().SERVERCORE,
                     std::string("xray"));  // settings left as they are
        }
        rig.core.stop();
        rig.settings.reset();
        cycles(2);
    }

    // The tunnel holds the machine's traffic while the program moves to another server: it goes
    // only with the next stop, or when nothing starts within the hold.
    void inactiveKeepsTheTunnelForTheMove_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("tunnelStops");
        QTest::newRow("nothing starts") << "wait" << 1;
        QTest::newRow("another server starts") << "start" << 0;
        QTest::newRow("the user disconnects") << "stop" << 1;
    }
    void inactiveKeepsTheTunnelForTheMove() {
        QFETCH(QString, then);
        QFETCH(int, tunnelStops);
        m_answer = "inactive server";
        Rig rig(caPem());
        rig.core.setTunnelHold(600ms);
        rig.settings.store(values(0));
        rig.core.start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.library.stops.load() > 0, 5000);
        QCOMPARE(rig.library.tunnelStops.load(), 0);
        QVERIFY(!rig.core.runningFlag());
        m_answer = "ok";
        if (then == "start")
            rig.core.start();
        else if (then == "stop")
            rig.core.stop();
        QTest::qWait(900);
        QCOMPARE(rig.library.tunnelStops.load(), tunnelStops);
        rig.core.stop();
        rig.settings.reset();
        cycles(2);
    }

    void nothingAfterStopAndSupersededReporterEnds() {
        Rig rig(caPem());
        rig.settings.store(values(0));
        rig.core.start();
        QTRY_VERIFY_WITH_TIMEOUT(requests() >= 1, 5000);
        QCOMPARE(rig.reporter.activeWorkers(), 1);
        // A new start supersedes the first: its reporter ends at its next wake-up.
        rig.settings.store(values(0));
        rig.core.start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.reporter.activeWorkers(), 1, 5000);
        const int before = requests();
        QTRY_VERIFY_WITH_TIMEOUT(requests() >= before + 2, 5000);
        rig.core.stop();
        rig.settings.reset();
        QTRY_COMPARE_WITH_TIMEOUT(rig.reporter.activeWorkers(), 0, 5000);
        const int after = requests();
        cycles(4);
        QCOMPARE(requests(), after);
    }

    // The token never leaves over plain http, however the service redirects; https redirects
    // are still followed.
    void redirectsStayOnHttps() {
        Rig rig(caPem());
        ConnectionValues v = values(0);
        v.APPURL = "https://127.0.0.1:" + std::to_string(m_port) + "/to-http/";
        rig.settings.store(v);
        rig.core.start();
        // Two reports tried (the clock is read at start and once per cycle), or the reporter
        // ended because the plain answer said "inactive".
        QTRY_VERIFY_WITH_TIMEOUT(
            rig.clock.load() >= 1'700'000'000 + 3 * 60 || rig.reporter.activeWorkers() == 0, 5000);
        cycles(2);
        QCOMPARE(m_plainRequests.load(), 0);
        QVERIFY(rig.core.runningFlag());  // the plain answer ("inactive") was never read
        rig.core.stop();
        rig.settings.reset();
        QTRY_COMPARE_WITH_TIMEOUT(rig.reporter.activeWorkers(), 0, 5000);

        v.APPURL = "https://127.0.0.1:" + std::to_string(m_port) + "/to-https/";
        rig.settings.store(v);
        rig.core.start();
        QTRY_VERIFY_WITH_TIMEOUT(requests() >= 1, 5000);
        QCOMPARE(header(0, "TOKEN"), QByteArray("tok"));
    }

    // A reporter whose start has been superseded ends without ever using the next start's
    // values. The check of the generation and the read of the values are one step: read apart,
    // a Start landing between them hands the old reporter the new values. Many short rounds,
    // each giving the race a chance; the new values would make a report due at once, so a
    // reporter that took them writes the (empty) answer line.
    void supersededReporterNeverUsesTheNextValues() {
        Rig rig(caPem(), 0ms);
        rig.clockStep = 0;
        ConnectionValues quiet = values(INT32_MAX);  // never due
        ConnectionValues eager = values(0);          // due at every cycle
        eager.APPURL = "https://127.0.0.1:1/";       // refused at once
        quiet.SERVERCORE = eager.SERVERCORE = "";    // no core lines: only reports write
        for (int round = 0; round < 400 && rig.out.str().empty(); ++round) {
            rig.settings.store(quiet);
            rig.core.start();
            std::this_thread::sleep_for(std::chrono::microseconds(round % 50));
            rig.settings.store(eager);  // a newer connection's values, without its reporter
            QElapsedTimer wait;
            wait.start();
            while (rig.reporter.activeWorkers() > 0 && wait.elapsed() < 5000)
                std::this_thread::yield();
            QCOMPARE(rig.reporter.activeWorkers(), 0);
        }
        QCOMPARE(QString::fromStdString(rig.out.str()), QString());
    }

    void trafficWalk() {
        using traffic::InterfaceRow;
        const uint64_t big = UINT64_MAX - 5;
        std::vector<InterfaceRow> rows = {
            {100, 50, 100, 3, {1, 2, 3, 4, 5, 6}},
            {7, 7, 7, 7, {1, 2, 3, 4, 5, 6}},  // same hardware address: counted once, first wins
            {999, 999, 999, 0, {9, 9, 9, 9, 9, 9}},  // no unicast packets out: nothing
            {0, 10, 10, 10, {8, 8, 8, 8, 8, 8}},
            {big, big, 1, 1, {7, 7, 7, 7, 7, 7}},
            {big, 1, 1, 1, {6, 6, 6, 6, 6, 6}},
        };
        traffic::Total sum = traffic::sumRows(rows);
        // 150 + 3 * (2^64 - 6) + 1, exactly.
        // 150 + 3 * 18446744073709551610 + 1
        QCOMPARE(traffic::toDecimal(sum), std::string("55340232221128654981"));
        QCOMPARE(traffic::toDecimal(0), std::string("0"));
        QCOMPARE(traffic::hardwareKey({0xAB, 0, 1, 2, 3, 0xFF}), std::string("ab:00:01:02:03:ff"));
    }
};

QTEST_GUILESS_MAIN(StatusReporterTest)
#include "tst_status_reporter.moc"

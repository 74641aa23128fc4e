// The configuration refresh and the status report against the development service.

#include <QtTest>
#include <algorithm>
#include <memory>

#include "connection/refresh/send_server_status.h"
#include "coro_wait.h"
#include "flow_fixture.h"
#include "shell/text_codec.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr qint64 kMinute = 60000;

// One recorded status report: its headers by name, and their names in arrival order.
struct Report {
    std::map<std::string, std::string> headers;
    std::vector<std::string> order;
};

// A sing-box configuration for a server that runs on the other core ("sing" to the host).
std::string singBoxConfig() {
    return textcodec::base64Encode(
        "{\"log\":{\"level\":\"warn\"},\"outbounds\":[{\"type\":\"socks\",\"server\":"
        "\"127.0.0.1\",\"server_port\":9}]}");
}

}  // namespace

class RefreshFlowTest : public QObject {
    Q_OBJECT

    TestTls m_tls;
    std::unique_ptr<DevServiceProcess> m_service;
    QString m_base;

    void control(const QString& path, const Json& body) {
        QCOMPARE(::control(m_tls, m_base, path, body).value("ok", false), true);
    }
    std::vector<Report> reports() {
        std::vector<Report> out;
        const Json answer = controlGet(m_tls, m_base, QStringLiteral("reports"));
        for (const Json& r : answer.value("reports", Json::array())) {
            Report report;
            for (const Json& h : r.value("headers", Json::array())) {
                std::string name = h.at(0).get<std::string>();
                std::transform(name.begin(), name.end(), name.begin(), ::toupper);
                report.headers[name] = h.at(1).get<std::string>();
                report.order.push_back(name);
            }
            out.push_back(std::move(report));
        }
        return out;
    }

    // An installation that went through start-up: URL and document stored.
    std::unique_ptr<Flow> installed(bool realDelays = false) {
        Flow::Options options = Flow::at(m_tls, {});
        options.realDelays = realDelays;
        auto f = std::make_unique<Flow>(std::move(options));
        f->store->setString(pref::kUrl, m_base.toStdString());
        f->store->setString(pref::kSelectedLang, "en");
        QObject screen;
        if (!testing_support::waitFor(f->services().refresh(&screen, true)))
            return nullptr;
        return f;
    }
    static bool refresh(Flow& f, QObject* screen, bool force) {
        return testing_support::waitFor(f.services().refresh(screen, force));
    }
    // A connection to server `id` of the stored document is running.
    static void connectedTo(Flow& f, const std::string& id, const std::string& core = "xray") {
        const auto doc = f.document();
        for (const Json& e : doc->at("SERVERS"))
            if (e.value("id", "") == id) {
                f.store->setString(pref::kConnectedServerId, id);
                f.store->setString(pref::kConnectedServerName, e.value("name", ""));
                f.store->setString(pref::kConnectedServerIcon, e.value("icon", ""));
                f.store->setString(pref::kConnectedServerConfig, e.value("config", ""));
                f.store->setString(pref::kConnectedServerCore, core);
            }
        f.host.running = true;
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_tls.error().isEmpty(), qPrintable(m_tls.error()));
        m_service = std::make_unique<DevServiceProcess>(m_tls);
        QVERIFY2(m_service->start({}), qPrintable(m_service->error()));
        m_base = m_service->baseUrl();
    }
    void init() { control(QStringLiteral("reset"), Json::object()); }

    void fetchIsDueOncePerUpdateWait_data() {
        QTest::addColumn<QString>("updateWait");
        QTest::addColumn<int>("minutes");  // the interval in force
        QTest::newRow("10") << "10" << 10;
        QTest::newRow("abc") << "abc" << 5;
        QTest::newRow("empty") << "" << 5;
    }
    void fetchIsDueOncePerUpdateWait() {
        QFETCH(QString, updateWait);
        QFETCH(int, minutes);
        control(QStringLiteral("document"),
                Json{{"MAIN_CONFIG", {{"UPDATEWAIT", updateWait.toStdString()}}}});
        auto f = installed();
        QVERIFY(f);
        QObject screen;
        const qint64 fetched = f->stamp(pref::kUpdatedTimeStamp);
        QCOMPARE(fetched, f->now);

        f->now = fetched + (minutes - 1) * kMinute;
        QVERIFY(!refresh(*f, &screen, false));
        QCOMPARE(f->stamp(pref::kUpdatedTimeStamp), fetched);  // nothing was attempted

        f->now = fetched + (minutes + 1) * kMinute;
        control(QStringLiteral("document"), Json{{"MAIN_CONFIG", {{"VERSION", "7.7.7.7"}}}});
        QVERIFY(refresh(*f, &screen, false));
        QCOMPARE(f->stamp(pref::kUpdatedTimeStamp), f->now);
        QCOMPARE(f->document()->at("MAIN_CONFIG").value("VERSION", ""), std::string("7.7.7.7"));

        // Forced, it fetches at once.
        f->now += kMinute;
        QVERIFY(refresh(*f, &screen, true));
        QCOMPARE(f->stamp(pref::kUpdatedTimeStamp), f->now);
    }

    // The time stamp goes forward before the request, so a failed fetch also waits an interval.
    void aFailedFetchWaitsAFullInterval() {
        auto f = installed();
        QVERIFY(f);
        QObject screen;
        const std::string before = f->store->getString(pref::kConfig).value_or("");
        control(QStringLiteral("fault"), fault(QStringLiteral("api"), "status", -1, 500));
        f->now += 6 * kMinute;
        const qint64 failedAt = f->now;
        QVERIFY(!refresh(*f, &screen, false));
        QCOMPARE(f->stamp(pref::kUpdatedTimeStamp), failedAt);
        QCOMPARE(f->store->getString(pref::kConfig).value_or(""), before);

        control(QStringLiteral("fault"), fault(QStringLiteral("api"), "none"));
        f->now += 4 * kMinute;
        QVERIFY(!refresh(*f, &screen, false));
        f->now += 2 * kMinute;
        QVERIFY(refresh(*f, &screen, false));
    }

    void aReplyThatIsNotADocumentIsRefused() {
        auto f = installed();
        QVERIFY(f);
        QObject screen;
        const std::string before = f->store->getString(pref::kConfig).value_or("");
        control(QStringLiteral("fault"), fault(QStringLiteral("api"), "nonobject"));
        QVERIFY(!refresh(*f, &screen, true));
        QCOMPARE(f->store->getString(pref::kConfig).value_or(""), before);
    }

    // Latency runs started by the refresh are a minute apart; a fetch still starts one at its end.
    void latencyRunsAreAtLeastAMinuteApart() {
        auto f = installed();
        QVERIFY(f);
        QObject screen;
        QTRY_VERIFY_WITH_TIMEOUT(!f->ping->inProgress(), 20000);
        QSignalSpy measured(f->ping.get(), &PingConfig::finished);
        f->now += 2 * kMinute;
        f->store->setInt(pref::kUpdatedTimeStamp, f->now);  // no fetch due
        const qint64 first = f->now;
        QVERIFY(!refresh(*f, &screen, false));
        QCOMPARE(f->stamp(pref::kPingUpdatedTimeStamp), first);
        QTRY_COMPARE_WITH_TIMEOUT(measured.count(), 1, 20000);

        f->now += 30000;
        QVERIFY(!refresh(*f, &screen, false));
        QCOMPARE(f->stamp(pref::kPingUpdatedTimeStamp), first);
        QTest::qWait(300);
        QCOMPARE(measured.count(), 1);

        f->now += 20000;
        QVERIFY(refresh(*f, &screen, true));
        QCOMPARE(f->stamp(pref::kPingUpdatedTimeStamp), first);
        QTRY_COMPARE_WITH_TIMEOUT(measured.count(), 2, 20000);
    }

    void aGoneScreenStopsTheRefresh() {
        auto f = installed();
        QVERIFY(f);
        f->now += 10 * kMinute;
        QVERIFY(!refresh(*f, nullptr, false));
        QCOMPARE(f->stamp(pref::kUpdatedTimeStamp), f->now);  // it got as far as the stamp
    }

    // An account the service no longer knows as active: everything stored goes, the
    // connection stops and the program ends a second later.
    // Nothing of the account comes back after the wipe, and the exit does not depend on the
    // host managing to stop the connection.
    void anInactiveAccountWipesTheStoreAndEndsTheProgram_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("stopFails");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("INACTIVE") << "INACTIVE" << false;
        QTest::newRow("INACTIVE, the stop fails") << "INACTIVE" << true;
    }
    void anInactiveAccountWipesTheStoreAndEndsTheProgram() {
        QFETCH(QString, status);
        QFETCH(bool, stopFails);
        auto f = installed();
        QVERIFY(f);
        QObject screen;
        QTRY_VERIFY_WITH_TIMEOUT(!f->ping->inProgress(), 20000);
        connectedTo(*f, "1");
        f->store->setProtected(pref::kToken, "tok");
        if (stopFails)
            f->host.answers["Stop"] = [](auto&, viewhost::MethodResult& r) {
                r.error("E_STOP", std::string("the core does not stop"));
            };
        else
            f->host.onCall = [&f](const viewhost::MethodCall& call) {
                if (call.method == "Stop")
                    f->host.running = false;
            };
        control(QStringLiteral("document"), Json{{"USER", {{"STATUS", status.toStdString()}}}});
        f->delays.clear();
        refresh(*f, &screen, true);
        QCOMPARE(f->host.count("Stop"), 1);
        QTRY_COMPARE(f->exitCode.value_or(-1), 0);
        QCOMPARE(f->delays.front(), qint64(1000));
        // No latency run after the wipe: it would store a ping list again.
        QTest::qWait(300);
        QTRY_VERIFY_WITH_TIMEOUT(!f->ping->inProgress(), 20000);
        for (const char* key : {pref::kConfig, pref::kUrl, pref::kToken, pref::kSelectedLang,
                                pref::kConnectedServerId, pref::kUpdatedTimeStamp, pref::kPingList})
            QVERIFY2(!f->store->contains(key), key);
    }

    void anActiveAccountKeepsItsData() {
        auto f = installed();
        QVERIFY(f);
        QObject screen;
        f->store->setProtected(pref::kToken, "tok");
        QVERIFY(refresh(*f, &screen, true));
        QTest::qWait(50);
        QVERIFY(!f->exitCode);
        QVERIFY(f->store->contains(pref::kToken));
    }

    // The connected server was withdrawn and the replacement runs on the other core: the old
    // connection stops, a second later the new server is stored and started, and "ON" reported.
    void aWithdrawnServerIsReplacedOnItsOwnCore() {
        auto f = installed();
        QVERIFY(f);
        QObject screen;
        const Json doc = *f->document();
        Json withdrawn, replacement;
        for (const Json& e : doc.at("SERVERS"))
            if (e.value("id", "") == "1")
                withdrawn = e;
        withdrawn["status"] = "inactive";
        replacement = withdrawn;
        replacement["id"] = "8";
        replacement["name"] = "Singapore";
        replacement["icon"] = "sg.png";
        replacement["status"] = "active";
        replacement["core"] = "sing";
        replacement["config"] = singBoxConfig();
        control(QStringLiteral("document"),
                Json{{"SERVERS", Json::array({withdrawn, replacement})}});
        connectedTo(*f, "1");
        f->store->setString(pref::kCustomSelectedServer, "1");  // the user had picked it
        f->delays.clear();

        QVERIFY(refresh(*f, &screen, true));
        QCOMPARE(f->host.count("Stop"), 1);
        QVERIFY(!f->store->contains(pref::kCustomSelectedServer));

        QTRY_COMPARE(f->host.count("Start"), 1);
        QCOMPARE(f->delays.front(), qint64(1000));
        QCOMPARE(f->text(pref::kConnectedServerId), std::string("8"));
        QCOMPARE(f->text(pref::kConnectedServerName), std::string("Singapore"));
        QCOMPARE(f->text(pref::kConnectedServerIcon), std::string("sg.png"));
        QCOMPARE(f->text(pref::kConnectedServerCore), std::string("sing"));
        QCOMPARE(f->text(pref::kConnectedServerConfig), singBoxConfig());
        const auto* start = f->host.last("Start")->arguments.getIf<viewhost::EncodableMap>();
        QVERIFY(start);
        auto arg = [start](const char* key) {
            const auto* value = start->find(key);
            const auto* text = value ? value->getIf<std::string>() : nullptr;
            return text ? *text : std::string("<absent>");
        };
        QCOMPARE(arg("SERVERCORE"), std::string("sing"));
        QCOMPARE(arg("SERVERID"), std::string("8"));

        QTRY_COMPARE_WITH_TIMEOUT(reports().size(), size_t(1), 10000);
        const Report on = reports().front();
        QCOMPARE(on.headers.at("SERVERSTATUS"), std::string("ON"));
        QCOMPARE(on.headers.at("SERVERID"), std::string("8"));
    }

    // The record goes at once; the "OFF" report (held up by the service here) follows on its own.
    void aWithdrawnServerWithoutReplacementIsReportedOff() {
        auto f = installed();
        QVERIFY(f);
        QObject screen;
        connectedTo(*f, "1");
        f->store->setString(pref::kCustomSelectedServer, "7");
        // Every server the anonymous device may use is withdrawn.
        for (const char* id : {"1", "2", "7"})
            control(QStringLiteral("server"), Json{{"id", id}, {"status", "inactive"}});
        const int heldMs = 8000;
        Json slow = fault(QStringLiteral("api/serverstatus"), "slow", 1);
        slow["delay_ms"] = heldMs;
        control(QStringLiteral("fault"), slow);

        QElapsedTimer clock;
        clock.start();
        QVERIFY(refresh(*f, &screen, true));
        QVERIFY2(clock.elapsed() < heldMs, "the refresh waited for the report's answer");
        QCOMPARE(f->host.count("Stop"), 1);
        for (const char* key :
             {pref::kCustomSelectedServer, pref::kConnectedServerId, pref::kConnectedServerName,
              pref::kConnectedServerIcon, pref::kConnectedServerConfig})
            QVERIFY2(!f->store->contains(key), key);
        QTRY_COMPARE_WITH_TIMEOUT(reports().size(), size_t(1), 10000);
        const auto recorded = reports();
        QCOMPARE(recorded.front().headers.at("SERVERSTATUS"), std::string("OFF"));
        QCOMPARE(recorded.front().headers.at("SERVERID"), std::string("1"));
        QTest::qWait(50);
        QCOMPARE(f->host.count("Start"), 0);
    }

    void aServerStillOfferedKeepsTheConnection() {
        auto f = installed();
        QVERIFY(f);
        QObject screen;
        connectedTo(*f, "2");
        QVERIFY(refresh(*f, &screen, true));
        QCOMPARE(f->host.count("Stop"), 0);
        QCOMPARE(f->text(pref::kConnectedServerId), std::string("2"));
    }

    // One report in the frame's header order.
    void aReportCarriesTheFrameAndTheStatus() {
        auto f = installed();
        QVERIFY(f);
        QObject screen;
        f->store->setProtected(pref::kToken, "tok");
        testing_support::waitFor(SendServerStatus(f->services()).send(&screen, "ON", "2"));
        const auto recorded = reports();
        QCOMPARE(recorded.size(), size_t(1));
        const Report& r = recorded.front();
        const std::vector<std::string> frameNames{"TOKEN",        "DEVICEID",      "APP",
                                                  "SERVERSTATUS", "SERVERID",      "LANG",
                                                  "VER",          "CACHE-CONTROL", "USER-AGENT"};
        std::vector<std::string> seen;
        for (const std::string& name : r.order)
            if (std::find(frameNames.begin(), frameNames.end(), name) != frameNames.end())
                seen.push_back(name);
        QCOMPARE(seen, frameNames);
        QCOMPARE(r.headers.at("TOKEN"), std::string("tok"));
        QCOMPARE(r.headers.at("DEVICEID"), std::string("TEST-DEVICE-0001"));
        QCOMPARE(r.headers.at("APP"), std::string("WINDOWS"));
        QCOMPARE(r.headers.at("SERVERSTATUS"), std::string("ON"));
        QCOMPARE(r.headers.at("SERVERID"), std::string("2"));
        QCOMPARE(r.headers.at("LANG"), std::string("en"));
        QCOMPARE(r.headers.at("CACHE-CONTROL"), std::string("no-cache"));
    }

    // The failure count is shared by the whole process and reset only by a success: five
    // attempts 200 ms apart, then single attempts until one goes through. 204 is a failure.
    void reportRetriesFollowTheSharedFailureCount() {
        auto f = installed();
        QVERIFY(f);
        QObject screen;
        SendServerStatus reporter(f->services());
        auto retries = [&f] { return std::count(f->delays.begin(), f->delays.end(), qint64(200)); };
        // A success first, so that earlier tests leave no count behind.
        testing_support::waitFor(reporter.send(&screen, "OFF", "2"));
        QCOMPARE(reports().size(), size_t(1));

        control(QStringLiteral("fault"),
                fault(QStringLiteral("api/serverstatus"), "status", -1, 204));
        f->delays.clear();
        testing_support::waitFor(reporter.send(&screen, "ON", "2"));
        QCOMPARE(retries(), 4);  // five attempts

        f->delays.clear();
        testing_support::waitFor(SendServerStatus(f->services()).send(&screen, "OFF", "2"));
        QCOMPARE(retries(), 0);  // one attempt

        // An empty server id sends nothing and leaves the count alone.
        testing_support::waitFor(reporter.send(&screen, "ON", ""));
        control(QStringLiteral("fault"), fault(QStringLiteral("api/serverstatus"), "none"));
        control(QStringLiteral("reports/clear"), Json::object());
        testing_support::waitFor(reporter.send(&screen, "ON", "7"));
        QCOMPARE(retries(), 0);
        QCOMPARE(reports().size(), size_t(1));

        // The success reset the count: the next failing report gets its five attempts again.
        control(QStringLiteral("fault"),
                fault(QStringLiteral("api/serverstatus"), "status", -1, 503));
        f->delays.clear();
        testing_support::waitFor(reporter.send(&screen, "OFF", "7"));
        QCOMPARE(retries(), 4);

        // Unreachable: the same count, one attempt each, also from a new reporter.
        control(QStringLiteral("fault"), fault(QStringLiteral("api/serverstatus"), "drop"));
        f->delays.clear();
        testing_support::waitFor(SendServerStatus(f->services()).send(&screen, "ON", "7"));
        QCOMPARE(retries(), 0);
    }

    // A retry stops when its screen has gone.
    void retriesStopWithTheScreen() {
        auto f = installed(true);
        QVERIFY(f);
        auto screen = std::make_unique<QObject>();
        SendServerStatus reporter(f->services());
        testing_support::waitFor(reporter.send(screen.get(), "OFF", "2"));  // start from a success
        control(QStringLiteral("fault"),
                fault(QStringLiteral("api/serverstatus"), "status", -1, 500));
        f->delays.clear();
        auto task = reporter.send(screen.get(), "ON", "2");
        QTRY_COMPARE_WITH_TIMEOUT(f->delays.size(), size_t(1), 10000);
        screen.reset();
        testing_support::waitFor(std::move(task));
        QCOMPARE(f->delays.size(), size_t(1));
    }
};

QTEST_MAIN(RefreshFlowTest)
#include "refresh_flow_test.moc"

/*
 * Exercises latency measurement from the pure steps up to the asynchronous object that runs them.
 * The first tests cover taking endpoints out of a configuration, decoding a server entry and
 * turning samples into a ping value. The next ones time real TCP connects against loopback
 * listeners, refusing ports and a BlackHole port, and then measure a whole document. The last ones
 * drive PingConfig: runPing() decides whether a run starts, and the result arrives later through
 * finished, whose bool tells whether it was stored. These tests therefore have to turn the event
 * loop after each start.
 */
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "black_hole.h"
#include "connection/latency.h"
#include "connection/ping_config.h"
#include "coro_wait.h"
#include "shell/config_document.h"
#include "shell/filter.h"
#include "shell/preference_store.h"
#include "shell/text_codec.h"

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Gives a configuration the shape it has in a server's "config" field: JSON text wrapped in
// Base64.
std::string b64(const Json& j) {
    return textcodec::base64Encode(j.dump());
}

Json vmessTo(int port) {
    return Json{{"outbounds",
                 Json::array({Json{
                     {"protocol", "vmess"},
                     {"settings",
                      {{"vnext", Json::array({{{"address", "127.0.0.1"}, {"port", port}}})}}}}})}};
}

// A port that refuses: bound and closed again.
quint16 closedPort() {
    // Listening on port 0 lets the system choose a free port. The number has to be read before
    // close(), because a server that no longer listens reports port 0.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    quint16 p = s.serverPort();
    s.close();
    return p;
}

}  // namespace

class PingConfigTest : public QObject {
    Q_OBJECT
private slots:
    void endpointExtraction_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("endpoints");
        // One port is a number and the other is text, yet both end up as plain "host:port".
        QTest::newRow("vnext and servers")
            << R"({"outbounds":[{"settings":{"vnext":[{"address":"a.example","port":443}],"servers":[{"address":"1.2.3.4","port":"8388"}]}}]})"
            << QStringList{"1.2.3.4:8388", "a.example:443"};
        // The "direct" outbound names no server and adds nothing, so one endpoint comes from two
        // outbounds.
        QTest::newRow("sing-box server")
            << R"({"outbounds":[{"type":"vless","server":"s.example","server_port":8443},{"type":"direct"}]})"
            << QStringList{"s.example:8443"};
        // A peer without "endpoint" is skipped and does not spoil its neighbour.
        QTest::newRow("wireguard peers")
            << R"({"outbounds":[{"settings":{"peers":[{"endpoint":"9.9.9.9:51820"},{"publicKey":"x"}]}}]})"
            << QStringList{"9.9.9.9:51820"};
        // The same h:1 is written in two layouts in two outbounds, so duplicates are removed
        // across the whole configuration and not just within one list.
        QTest::newRow("duplicates once")
            << R"({"outbounds":[{"settings":{"vnext":[{"address":"h","port":1}]}},{"server":"h","server_port":1}]})"
            << QStringList{"h:1"};
        // Three incomplete pairs: an address without a port, a port without an address, and a
        // "server" without "server_port".
        QTest::newRow("half pairs skipped")
            << R"({"outbounds":[{"settings":{"vnext":[{"address":"h"},{"port":2}]},"server":"x"}]})"
            << QStringList{};
        // An object or a string where a list is expected counts as no endpoints and must not
        // throw.
        QTest::newRow("not lists")
            << R"({"outbounds":[{"settings":{"vnext":{"address":"h","port":1},"peers":"p"}}]})"
            << QStringList{};
        QTest::newRow("outbounds not a list")
            << R"({"outbounds":{"server":"h","server_port":1}})" << QStringList{};
        QTest::newRow("no outbounds") << R"({"inbounds":[]})" << QStringList{};
    }
    void endpointExtraction() {
        QFETCH(QString, config);
        QFETCH(QStringList, endpoints);
        QStringList got;
        for (auto& e : latency::extractEndpoints(Json::parse(config.toStdString())))
            got << QString::fromStdString(e);
        // "servers" is looked at before "vnext" within one outbound.
        QCOMPARE(got, endpoints);
    }

    void serverConfigDecoding() {
        // The whole decoding path: Base64, then JSON, then the endpoints. Each failure below ends
        // in an empty list, so callers need no error handling of their own.
        QCOMPARE(latency::endpointsOfServer(Json{{"config", b64(vmessTo(5))}}),
                 std::vector<std::string>{"127.0.0.1:5"});
        QVERIFY(latency::endpointsOfServer(Json{{"config", "not base64!"}}).empty());
        // This text is valid Base64 and valid JSON, but its root is an array and not an object.
        QVERIFY(
            latency::endpointsOfServer(Json{{"config", textcodec::base64Encode("[1,2]")}}).empty());
        QVERIFY(latency::endpointsOfServer(Json{{"config", ""}}).empty());
        QVERIFY(latency::endpointsOfServer(Json{{"id", "1"}}).empty());
    }

    void pingFromSamples() {
        // Samples are microseconds and the result is milliseconds. 0 means there was nothing to
        // measure and -1 means that no attempt succeeded, so a real measurement has to be at least
        // 1: samples of 400 and 0 both give 1, while 2000 gives 2.
        QCOMPARE(latency::pingOf(false, {}), int64_t(0));
        QCOMPARE(latency::pingOf(true, {}), int64_t(-1));
        QCOMPARE(latency::pingOf(true, {10000, 11000}), int64_t(11));
        QCOMPARE(latency::pingOf(true, {10100, 11000}), int64_t(11));
        QCOMPARE(latency::pingOf(true, {400}), int64_t(1));  // sub-millisecond is still measured
        QCOMPARE(latency::pingOf(true, {0}), int64_t(1));
        QCOMPARE(latency::pingOf(true, {2000}), int64_t(2));
    }

    void connectAgainstRealListeners() {
        QTcpServer open;
        QVERIFY(open.listen(QHostAddress::LocalHost, 0));
        const std::string openEp = "127.0.0.1:" + std::to_string(open.serverPort());
        auto sample = latency::connectMicros(openEp, 2s);
        QVERIFY(sample.has_value());
        // The upper bound is the 2 s time-out in microseconds.
        QVERIFY(*sample >= 0 && *sample < 2'000'000);
        // A host name has to be resolved before connecting, unlike the literal address above.
        QVERIFY(latency::connectMicros("localhost:" + std::to_string(open.serverPort()), 2s)
                    .has_value());
        // Anything after the port is ignored, so extra colon-separated pieces do not make the
        // endpoint invalid.
        QVERIFY(latency::connectMicros(openEp + ":extra:pieces", 2s).has_value());

        QElapsedTimer clock;
        clock.start();
        QVERIFY(
            !latency::connectMicros("127.0.0.1:" + std::to_string(closedPort()), 2s).has_value());
        QVERIFY(clock.elapsed() < 1000);  // a refusal is immediate

        // Unlike the closed port, this one gives no answer at all, so the attempt can only end by
        // its time-out.
        BlackHole hole;
        clock.restart();
        QVERIFY(
            !latency::connectMicros("127.0.0.1:" + std::to_string(hole.port()), 300ms).has_value());
        // The lower bound shows that the full 300 ms were waited for, with 10 ms of slack for
        // timer precision. The upper one leaves room for a slow machine.
        QVERIFY(clock.elapsed() >= 290 && clock.elapsed() < 1500);

        // No port, an empty port, a port that is not a number, one above 65535, and a name under
        // .invalid, a domain reserved so that it never resolves.
        for (const char* bad : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:http", "127.0.0.1:70000",
                                "no.such.host.invalid:80"})
            QVERIFY2(!latency::connectMicros(bad, 300ms).has_value(), bad);
    }

    // A host's addresses are walked in order until one takes the connection, all within the one
    // time-out: a refused first address does not make the server unreachable.
    void walksEveryAddressOfAHost_data() {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<bool>("measured");
        // 127.0.0.1 listens on the port; nothing listens on 127.0.0.2 there.
        QTest::newRow("only the listening one") << QStringList{"127.0.0.1"} << true;
        QTest::newRow("refused first") << QStringList{"127.0.0.2", "127.0.0.1"} << true;
        // An address that cannot be parsed is passed over like a refused one and does not end the
        // walk.
        QTest::newRow("unusable literal first") << QStringList{"not-an-ip", "127.0.0.1"} << true;
        QTest::newRow("all refused") << QStringList{"127.0.0.2", "127.0.0.3"} << false;
        // With no address to try the result is empty, the same as when all of them refuse.
        QTest::newRow("none") << QStringList{} << false;
    }
    void walksEveryAddressOfAHost() {
        QFETCH(QStringList, addresses);
        QFETCH(bool, measured);
        QTcpServer open;
        QVERIFY(open.listen(QHostAddress::LocalHost, 0));
        std::vector<std::string> list;
        for (const QString& a : addresses)
            list.push_back(a.toStdString());
        const auto sample = latency::connectFirstMicros(list, open.serverPort(), 2s);
        QCOMPARE(sample.has_value(), measured);
        if (sample)
            QVERIFY(*sample >= 0 && *sample < 2'000'000);
    }

    // The walk shares one time-out: an address that never answers uses it up.
    void addressWalkStopsAtTheTimeOut() {
        BlackHole hole;
        QTcpServer second;
        // The second listener needs the same port number on another loopback address, since the
        // walk uses one port for the whole list. Another program may hold it, which says nothing
        // about the walk, hence the skip.
        if (!second.listen(QHostAddress("127.0.0.2"), hole.port()))
            QSKIP("the black hole's port is taken on 127.0.0.2");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!latency::connectFirstMicros({"127.0.0.1", "127.0.0.2"}, hole.port(), 300ms));
        QVERIFY(clock.elapsed() >= 290 && clock.elapsed() < 1500);
        QVERIFY(latency::connectFirstMicros({"127.0.0.2", "127.0.0.1"}, hole.port(), 300ms));
    }

    void measuresEveryServerInOrder() {
        QTcpServer open;
        QVERIFY(open.listen(QHostAddress::LocalHost, 0));
        // One entry for each outcome: an empty config gives 0, a listening port at least 1, a
        // refusing port -1 and an undecodable config 0. The listening one is "inactive", so status
        // does not keep a server from being measured.
        Json doc = {
            {"SERVERS", Json::array({Json{{"id", "a"}, {"config", ""}},
                                     Json{{"id", 7},
                                          {"config", b64(vmessTo(open.serverPort()))},
                                          {"status", "inactive"}},
                                     Json{{"id", "c"}, {"config", b64(vmessTo(closedPort()))}},
                                     Json{{"id", "d"}, {"config", "%%%"}}})}};
        Json list = latency::measureDocument(doc.dump(), 500ms);
        QCOMPARE(list.size(), size_t(4));
        // Comparing the text pins the key order and shows that only the id and the ping are handed
        // on, without the config.
        QCOMPARE(list[0].dump(), std::string(R"({"id":"a","ping":0})"));
        // A numeric id stays a number in the result.
        QCOMPARE(list[1]["id"].get<int>(), 7);
        QVERIFY(list[1]["ping"].get<int>() >= 1);
        QCOMPARE(list[2]["ping"].get<int>(), -1);
        QCOMPARE(list[3]["ping"].get<int>(), 0);
        // Blank or unparsable input gives an empty list and no exception.
        QCOMPARE(latency::measureDocument("  ", 500ms).dump(), std::string("[]"));
        QCOMPARE(latency::measureDocument("garbage", 500ms).dump(), std::string("[]"));
    }

    void runStoresResultOnlyWithoutConnection() {
        QTemporaryDir dir;
        PreferenceStore store(dir.path());
        QTcpServer open;
        QVERIFY(open.listen(QHostAddress::LocalHost, 0));
        configdoc::write(
            store,
            Json{{"SERVERS",
                  Json::array({Json{{"id", "1"}, {"config", b64(vmessTo(open.serverPort()))}}})}}
                .dump());

        bool connected = false;
        int asked = 0;
        // The callback captures by reference, so the test can change the connection state in the
        // middle of a run and count how often it is asked.
        PingConfig ping(
            store,
            [&]() -> QCoro::Task<bool> {
                ++asked;
                co_return connected;
            },
            500ms);
        QSignalSpy finished(&ping, &PingConfig::finished);

        // Connected: nothing starts.
        connected = true;
        // Waiting for runPing() covers only the decision to start. The measurement goes on
        // afterwards and reports through finished.
        testing_support::waitFor(ping.runPing());
        QVERIFY(!ping.inProgress());
        QVERIFY(!finished.wait(300));

        // A run, and a second request while it is in progress that starts nothing.
        connected = false;
        testing_support::waitFor(ping.runPing());
        QVERIFY(ping.inProgress());
        // An unchanged count shows that the progress check comes before the question about the
        // connection.
        int askedBefore = asked;
        testing_support::waitFor(ping.runPing());
        QCOMPARE(asked, askedBefore);  // returned at once: a run is in progress
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QVERIFY(!ping.inProgress());
        Json stored = Json::parse(store.getScrambled(pref::kPingList));
        QCOMPARE(stored.size(), size_t(1));
        QVERIFY(stored[0]["ping"].get<int>() >= 1);

        // A connection that comes up during the run drops its result; the stored list stays.
        store.setScrambled(pref::kPingList, R"([{"id":"1","ping":42}])");
        testing_support::waitFor(ping.runPing());
        // The change comes after runPing() has asked and before the event loop turns again in
        // wait(), so the state has to be asked for once more before storing.
        connected = true;
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.last().at(0).toBool(), false);
        QCOMPARE(store.getScrambled(pref::kPingList), std::string(R"([{"id":"1","ping":42}])"));

        // No stored document: the empty list replaces the stored one.
        connected = false;
        store.remove(pref::kConfig);
        testing_support::waitFor(ping.runPing());
        QVERIFY(finished.wait(5000));
        QCOMPARE(store.getScrambled(pref::kPingList), std::string("[]"));
    }

    // The account is wiped while a run goes on: its latencies never reach the emptied store.
    void aWipeDropsTheRunningMeasurement() {
        QTemporaryDir dir;
        PreferenceStore store(dir.path());
        configdoc::write(
            store, Json{{"SERVERS",
                         Json::array({Json{{"id", "1"}, {"config", b64(vmessTo(closedPort()))}}})}}
                       .dump());
        PingConfig ping(
            store, []() -> QCoro::Task<bool> { co_return false; }, 500ms);
        QSignalSpy finished(&ping, &PingConfig::finished);
        testing_support::waitFor(ping.runPing());
        QVERIFY(ping.inProgress());  // its result is not handed over yet
        // This empties the store while the result is still on its way. Writing it afterwards would
        // bring back data of the wiped account.
        store.clear();
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY(!store.contains(pref::kPingList));
        QVERIFY(!ping.inProgress());

        // A run started after the wipe stores its result as usual.
        testing_support::waitFor(ping.runPing());
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(1).at(0).toBool(), true);
        // The wipe took the server document as well, so the new run has no servers and stores an
        // empty list. The refused server's -1 does not reappear.
        QCOMPARE(store.getScrambled(pref::kPingList), std::string("[]"));
    }

    void ownerGoneBeforeResult() {
        QTemporaryDir dir;
        PreferenceStore store(dir.path());
        BlackHole hole;
        configdoc::write(
            store, Json{{"SERVERS",
                         Json::array({Json{{"id", "1"}, {"config", b64(vmessTo(hole.port()))}}})}}
                       .dump());
        {
            // The inner scope destroys the object while its worker still waits for the silent
            // port. The store lives outside the scope, so a late write could be seen.
            PingConfig ping(
                store, []() -> QCoro::Task<bool> { co_return false; }, 300ms);
            testing_support::waitFor(ping.runPing());
            QVERIFY(ping.inProgress());
        }
        // Twice the 300 ms time-out, spent turning the event loop so that a stray late call would
        // have its chance to be delivered.
        QTest::qWait(600);  // the worker finishes after its owner is gone, posting nothing
        QVERIFY(!store.contains(pref::kPingList));
    }
};

// Provides an application object without a GUI, which the event loop behind the signal waits
// relies on.
QTEST_GUILESS_MAIN(PingConfigTest)
#include "tst_ping_config.moc"

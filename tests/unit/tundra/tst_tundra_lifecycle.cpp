// The library through its C exports, with a fake core program placed on PATH under the names the
// library looks for: start, stop and status, failure texts, replacement, thread safety, reaping.

#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

#include "loopback.h"
#include "tundra.h"

namespace {

using loopback::accepts;
using loopback::childPids;
using loopback::freePort;
using loopback::processExists;

struct Record {
    qint64 pid = 0;
    QStringList args;
    QByteArray input;
};

QByteArray b64(const QByteArray& json) {
    return json.toBase64();
}

QByteArray coreConfig(const QByteArray& fake, quint16 inboundPort = 0) {
    QByteArray json = "{";
    if (inboundPort != 0)
        json += "\"inbounds\":[{\"protocol\":\"socks\",\"listen\":\"127.0.0.1\",\"port\":" +
                QByteArray::number(inboundPort) + "}],";
    return json + "\"fake\":" + fake + "}";
}

}  // namespace

class TundraLifecycleTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_records;
    std::unique_ptr<QTemporaryDir> m_bin;

    // PATH holds exactly the given program names, each the fake core.
    void install(const QStringList& names) {
        m_bin = std::make_unique<QTemporaryDir>();
        for (const QString& n : names)
            QVERIFY(QFile::link(QStringLiteral(TUNDRA_FAKE_CORE), m_bin->filePath(n)));
        qputenv("PATH", m_bin->path().toLocal8Bit());
    }

    QList<Record> records(const QString& program) {
        QList<Record> out;
        const QDir dir(m_records.path());
        for (const QString& name : dir.entryList({program + ".*"}, QDir::Files)) {
            if (name.endsWith(".tmp"))
                continue;
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = f.readAll();
            const qsizetype split = text.indexOf("--\n");
            Record r;
            r.pid = name.mid(program.size() + 1).toLongLong();
            for (const QByteArray& a : text.left(split).split('\n'))
                if (!a.isEmpty())
                    r.args << QString::fromUtf8(a);
            r.input = text.mid(split + 3);
            out << r;
        }
        std::sort(out.begin(), out.end(),
                  [](const Record& a, const Record& b) { return a.pid < b.pid; });
        return out;
    }

    // The newest record of the program once there are `count`; an empty one after 5 s.
    Record waitForRecord(const QString& program, int count = 1) {
        QDeadlineTimer deadline(5000);
        while (records(program).size() < count && !deadline.hasExpired())
            QTest::qWait(20);
        const QList<Record> all = records(program);
        return all.size() >= count ? all.last() : Record{};
    }

private slots:
    void initTestCase() {
        QVERIFY(m_records.isValid());
        qputenv("TUNDRA_FAKE_RECORD", m_records.path().toLocal8Bit());
        qunsetenv("TUNDRA_TUN");
    }

    void cleanup() {
        StopXray();
        StopSingBox();
        StopTun2Socks();
        QCOMPARE(childPids(), QList<qint64>{});
        QDir(m_records.path()).removeRecursively();
        QDir().mkpath(m_records.path());
    }

    void startStatusStop() {
        install({"xray"});
        const quint16 port = freePort();
        // The port opens after the settle time and the core writes far more than a pipe holds
        // first: "OK" needs both the wait for the port and the draining of the output.
        const QByteArray json = coreConfig(
            "{\"spam\":400000,\"listen\":" + QByteArray::number(port) + ",\"listenDelayMs\":600}",
            port);
        QCOMPARE(CoreStatus(), 0);
        QCOMPARE(QByteArray(StartXray(b64(json).constData())), QByteArray("OK"));
        QVERIFY(accepts(port));
        QCOMPARE(CoreStatus(), 1);
        QCOMPARE(TunCoreStatus(), 0);

        const Record core = waitForRecord("xray");
        QCOMPARE(core.args, (QStringList{"run", "-config", "stdin:"}));
        // Handed over on stdin: the same document, with UDP on for the tunnel's look-ups.
        QJsonObject expected = QJsonDocument::fromJson(json).object();
        QJsonArray inbounds = expected["inbounds"].toArray();
        QJsonObject socks = inbounds[0].toObject();
        socks["settings"] = QJsonObject{{"udp", true}};
        inbounds[0] = socks;
        expected["inbounds"] = inbounds;
        QCOMPARE(QJsonDocument::fromJson(core.input).object(), expected);
        QCOMPARE(childPids(), QList<qint64>{core.pid});

        QCOMPARE(QByteArray(StopXray()), QByteArray("OK"));
        QCOMPARE(CoreStatus(), 0);
        QVERIFY(!processExists(core.pid));  // ended and reaped
        QVERIFY(!accepts(port));
        QCOMPARE(QByteArray(StopXray()), QByteArray("OK"));  // nothing runs: still "OK"
    }

    void startFailures_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("exits at once")
            << coreConfig("{\"say\":\"Failed to start: inbound tag missing\",\"exit\":23}")
            << QStringList{
                   "Xray core ended during start-up (exit code 23): Failed to start: "
                   "inbound tag missing"};
        QTest::newRow("panics")
            << coreConfig(
                   "{\"say\":\"panic: bad config\\n\\ngoroutine 1 [running]:\\nmain.main()"
                   "\",\"exit\":2}")
            << QStringList{"Xray core ended during start-up (exit code 2): panic: bad config"};
        const quint16 port = freePort();
        QTest::newRow("port never opens")
            << coreConfig("{\"say\":\"[Warning] core started\"}", port)
            << QStringList{"Xray core did not open its inbound port 127.0.0.1:" +
                               QString::number(port) + " within 10 seconds",
                           "[Warning] core started"};
    }
    void startFailures() {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, expected);
        install({"xray"});
        const QString text = QString::fromUtf8(StartXray(b64(json).constData()));
        for (const QString& part : expected)
            QVERIFY2(text.contains(part), qPrintable(text));
        QCOMPARE(CoreStatus(), 0);
        const Record core = waitForRecord("xray");
        QVERIFY(!processExists(core.pid));
    }

    void portAlreadyTaken() {
        install({"xray"});
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        const QByteArray json = coreConfig(
            "{\"listen\":" + QByteArray::number(other.serverPort()) + "}", other.serverPort());
        QCOMPARE(QString::fromUtf8(StartXray(b64(json).constData())),
                 QStringLiteral("Xray core cannot start: 127.0.0.1:%1 is already in use by "
                                "another program")
                     .arg(other.serverPort()));
        QCOMPARE(CoreStatus(), 0);
        QVERIFY(records("xray").isEmpty());
    }

    void inputRejectedBeforeAnyProcess() {
        install({"xray", "sing-box"});
        QCOMPARE(QByteArray(StartXray(nullptr)), QByteArray("Xray configuration is missing"));
        QCOMPARE(QByteArray(StartXray("{\"inbounds\":[]}")),
                 QByteArray("Xray configuration is not valid Base64"));
        QCOMPARE(QByteArray(StartSingBox(b64("nope").constData())),
                 QByteArray("sing-box configuration is not valid JSON (at byte 2)"));
        QCOMPARE(CoreStatus(), 0);
        QVERIFY(records("xray").isEmpty());
        QVERIFY(records("sing-box").isEmpty());
    }

    void programsOnPath() {
        install({"v2ray"});
        QCOMPARE(QByteArray(StartXray(b64("{}").constData())), QByteArray("OK"));
        QCOMPARE(waitForRecord("v2ray").args, (QStringList{"-config", "stdin:"}));
        QCOMPARE(QByteArray(StartSingBox(b64("{}").constData())),
                 QByteArray("sing-box core is not installed on this machine (no sing-box program "
                            "found)"));
        // The failed sing-box start still replaced the running core.
        QCOMPARE(CoreStatus(), 0);

        install({"sing-box"});
        QCOMPARE(QByteArray(StartSingBox(b64("{}").constData())), QByteArray("OK"));
        QCOMPARE(waitForRecord("sing-box").args, (QStringList{"run", "-c", "stdin"}));
        QCOMPARE(CoreStatus(), 1);
        QCOMPARE(QByteArray(StartXray(b64("{}").constData())),
                 QByteArray("Xray core is not installed on this machine (no xray or v2ray program "
                            "found)"));
    }

    void startReplacesRunningCore() {
        install({"xray", "sing-box"});
        QCOMPARE(QByteArray(StartXray(b64("{}").constData())), QByteArray("OK"));
        const Record first = waitForRecord("xray");
        QCOMPARE(QByteArray(StartXray(b64("{}").constData())), QByteArray("OK"));
        const QList<Record> xrays = records("xray");
        QCOMPARE(xrays.size(), 2);
        QVERIFY(!processExists(first.pid));
        QCOMPARE(childPids().size(), 1);

        QCOMPARE(QByteArray(StartSingBox(b64("{}").constData())), QByteArray("OK"));
        const Record singBox = waitForRecord("sing-box");
        QCOMPARE(childPids(), QList<qint64>{singBox.pid});
        // A stop of the other kind leaves the running core alone.
        QCOMPARE(QByteArray(StopXray()), QByteArray("OK"));
        QCOMPARE(CoreStatus(), 1);
        QCOMPARE(QByteArray(StopSingBox()), QByteArray("OK"));
        QCOMPARE(CoreStatus(), 0);
    }

    void coreOutlivesTheCallingThread() {
        install({"xray"});
        QByteArray result;
        std::thread([&] { result = StartXray(b64("{}").constData()); }).join();
        QCOMPARE(result, QByteArray("OK"));
        const Record core = waitForRecord("xray");
        QTest::qWait(500);
        QCOMPARE(CoreStatus(), 1);
        QVERIFY(processExists(core.pid));
    }

    void stopKillsACoreThatIgnoresTerm() {
        install({"xray"});
        QCOMPARE(QByteArray(StartXray(b64(coreConfig("{\"ignoreTerm\":true}")).constData())),
                 QByteArray("OK"));
        const Record core = waitForRecord("xray");
        // Only SIGKILL ends it, so it being gone shows the escalation.
        QCOMPARE(QByteArray(StopXray()), QByteArray("OK"));
        QVERIFY(!processExists(core.pid));
    }

    void coreThatDiesIsReapedWithoutStop() {
        install({"xray"});
        QCOMPARE(QByteArray(StartXray(b64("{}").constData())), QByteArray("OK"));
        const Record core = waitForRecord("xray");
        ::kill(pid_t(core.pid), SIGKILL);
        QTRY_COMPARE(CoreStatus(), 0);
        QTRY_VERIFY(!processExists(core.pid));
    }

    void concurrentStartsAndStops() {
        install({"xray", "sing-box"});
        const QByteArray plain = b64("{}");
        std::atomic<int> unexpected{0};
        std::atomic<int> oks{0};
        QStringList odd;
        std::mutex oddMutex;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            const quint16 port = freePort();
            const QByteArray withPort =
                b64(coreConfig("{\"listen\":" + QByteArray::number(port) + "}", port));
            threads.emplace_back([&, t, withPort] {
                QRandomGenerator rng(quint32(t + 1));
                for (int i = 0; i < 12; ++i) {
                    QByteArray result;
                    switch (rng.bounded(6)) {
                        case 0:
                            result = StartXray(plain.constData());
                            break;
                        case 1:
                            result = StartXray(withPort.constData());
                            break;
                        case 2:
                            result = StartSingBox(plain.constData());
                            break;
                        case 3:
                            result = StopXray();
                            break;
                        case 4:
                            result = StopSingBox();
                            break;
                        default:
                            CoreStatus();
                            continue;
                    }
                    // A start may be cut short by a stop on another thread; nothing else.
                    if (result == "OK") {
                        ++oks;
                    } else if (!result.contains("start was cancelled by a stop request")) {
                        ++unexpected;
                        std::lock_guard lock(oddMutex);
                        odd << QString::fromUtf8(result);
                    }
                }
            });
        }
        for (auto& th : threads)
            th.join();
        QVERIFY2(unexpected == 0, qPrintable(odd.join('\n')));
        QVERIFY(oks > 0);
        // At most one core is left, and the status says whether it is.
        const QList<qint64> left = childPids();
        QVERIFY(left.size() <= 1);
        QCOMPARE(CoreStatus(), left.size());
        StopXray();
        StopSingBox();
        QCOMPARE(childPids(), QList<qint64>{});
        for (const QString& program : {QStringLiteral("xray"), QStringLiteral("sing-box")})
            for (const Record& r : records(program))
                QVERIFY(!processExists(r.pid));
    }

    void tunnel() {
        // Switched off: "OK" without running anything, even with an outside engine on PATH.
        install({"tun2socks"});
        qputenv("TUNDRA_TUN", "off");
        QCOMPARE(
            QByteArray(StartTun2Socks("Tovren", "127.0.0.1:1080", "10.255.0.2", "10.255.0.1",
                                      "255.255.255.0", "1.1.1.1", "10.0.0.0/8,172.16.0.0/12", 30)),
            QByteArray("OK"));
        QCOMPARE(TunCoreStatus(), 0);
        QTest::qWait(200);
        QVERIFY(records("tun2socks").isEmpty());
        QCOMPARE(QByteArray(StopTun2Socks()), QByteArray("OK"));
        qunsetenv("TUNDRA_TUN");

        // Arguments that could not be an address never reach a program.
        const QByteArray bad(
            StartTun2Socks(nullptr, "--help", nullptr, nullptr, nullptr, nullptr, nullptr, 30));
        QCOMPARE(bad, QByteArray("The tunnel cannot start: the SOCKS address \"--help\" is not "
                                 "valid (expected IP:port, e.g. 127.0.0.1:1080)"));
        QCOMPARE(TunCoreStatus(), 0);
        QCOMPARE(childPids(), QList<qint64>{});
        QVERIFY(records("tun2socks").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TundraLifecycleTest)
#include "tst_tundra_lifecycle.moc"

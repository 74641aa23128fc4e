// The library through its C exports, loaded from a copy in a folder of its own where a fake core
// program stands under the names the library looks for: start, stop and status, failure texts,
// replacement, the order of starts and stops, thread safety, reaping, the program search and the
// children's environment, and children that end with a killed host.

#include <dlfcn.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <thread>

#include "loopback.h"

namespace {

// The eight exports, bound from the loaded copy.
const char* (*StartXray)(const char*) = nullptr;
const char* (*StopXray)() = nullptr;
const char* (*StartSingBox)(const char*) = nullptr;
const char* (*StopSingBox)() = nullptr;
const char* (*StartTun2Socks)(const char*, const char*, const char*, const char*, const char*,
                              const char*, const char*, int64_t) = nullptr;
const char* (*StopTun2Socks)() = nullptr;
int64_t (*CoreStatus)() = nullptr;
int64_t (*TunCoreStatus)() = nullptr;

template <typename Fn>
bool bind(void* library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(::dlsym(library, name));
    return fn != nullptr;
}

// Alive and not a zombie (an orphan's end is seen even where nobody reaps it at once).
bool processAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

bool endsWithin(qint64 pid, int ms) {
    QDeadlineTimer deadline(ms);
    while (processAlive(pid) && !deadline.hasExpired())
        QThread::msleep(20);
    return !processAlive(pid);
}

using loopback::accepts;
using loopback::childPids;
using loopback::freePort;
using loopback::processExists;

struct Record {
    qint64 pid = 0;
    QStringList args;
    QStringList environment;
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
    // The library, its keeper and the fake programs share this folder; the fake core writes its
    // records into records/ there.
    QTemporaryDir m_lib;
    // The library records its children per user in the runtime folder, and every start ends the
    // leftovers of crashed hosts found there: a private one keeps other programs using the
    // library meanwhile (other tests) from ending this test's deliberate leftovers.
    QTemporaryDir m_runtime;
    QStringList m_installed;

    QString recordsPath() const { return m_lib.filePath("records"); }

    // The library's folder holds exactly the given program names, each the fake core.
    void install(const QStringList& names) {
        for (const QString& n : std::as_const(m_installed))
            QFile::remove(m_lib.filePath(n));
        m_installed = names;
        for (const QString& n : names)
            QVERIFY(QFile::link(QStringLiteral(TUNDRA_FAKE_CORE), m_lib.filePath(n)));
    }

    // Whether a program of that name is in the system folders the library also searches.
    static bool inSystemFolders(const QString& name) {
        for (const char* dir : {"/usr/local/bin/", "/usr/bin/", "/bin/"})
            if (QFile::exists(dir + name))
                return true;
        return false;
    }

    QList<Record> records(const QString& program) {
        QList<Record> out;
        const QDir dir(recordsPath());
        for (const QString& name : dir.entryList({program + ".*"}, QDir::Files)) {
            if (name.endsWith(".tmp"))
                continue;
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = f.readAll();
            const qsizetype split = text.indexOf("--\n");
            const qsizetype split2 = text.indexOf("--\n", split + 3);
            Record r;
            r.pid = name.mid(program.size() + 1).toLongLong();
            for (const QByteArray& a : text.left(split).split('\n'))
                if (!a.isEmpty())
                    r.args << QString::fromUtf8(a);
            for (const QByteArray& e : text.mid(split + 3, split2 - split - 3).split('\n'))
                if (!e.isEmpty())
                    r.environment << QString::fromUtf8(e);
            r.input = text.mid(split2 + 3);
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

    // A host process (tundra_crash_host) with the library copy and an Xray configuration; gives
    // its core's pid once it said "OK".
    qint64 startHost(QProcess& host, const QByteArray& json) {
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.start(QStringLiteral(TUNDRA_CRASH_HOST),
                   {m_lib.filePath("libtundra.so"), QString::fromLatin1(b64(json))});
        if (!host.waitForStarted() || !host.waitForReadyRead(15000))
            return 0;
        const QByteArray line = host.readLine().trimmed();
        if (!line.startsWith("OK "))
            qWarning("host: %s", line.constData());
        return line.startsWith("OK ") ? line.mid(3).toLongLong() : 0;
    }

    // Puts a copy of the fake core as `name` that runs with set-group-id "nogroup": the kernel
    // then drops the kill-on-parent-death signal at its start, as it does for the engine's file
    // capabilities. Needs root.
    void installSetGroupIdCore(const QString& name) {
        const QString path = m_lib.filePath(name);
        QFile::remove(path);
        QVERIFY(QFile::copy(QStringLiteral(TUNDRA_FAKE_CORE), path));
        const group* nogroup = ::getgrnam("nogroup");
        QVERIFY(nogroup != nullptr);
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 0, nogroup->gr_gid), 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 02755), 0);
        m_installed = QStringList{name};
    }

    // Skips unless the core really runs with the other group (a nosuid mount would keep it).
    static bool runsAsNogroup(qint64 pid) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        const group* nogroup = ::getgrnam("nogroup");
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Gid:"))
                return nogroup != nullptr &&
                       line.simplified().split(' ').value(2).toUInt() == nogroup->gr_gid;
        return false;
    }

    // The keeper that watches `child`: the process of our keeper program whose descriptor 3 is
    // a process descriptor of that child.
    qint64 keeperOf(qint64 child) const {
        const QString keeper = QFileInfo(m_lib.filePath("tundra-keeper")).canonicalFilePath();
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() != keeper)
                continue;
            QFile info(QStringLiteral("/proc/%1/fdinfo/3").arg(entry));
            if (info.open(QIODevice::ReadOnly) &&
                info.readAll().contains("\nPid:\t" + QByteArray::number(child) + "\n"))
                return entry.toLongLong();
        }
        return 0;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_lib.isValid());
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        QVERIFY(QFile::copy(QStringLiteral(TUNDRA_LIBRARY), m_lib.filePath("libtundra.so")));
        QVERIFY(QFile::copy(QStringLiteral(TUNDRA_KEEPER), m_lib.filePath("tundra-keeper")));
        QVERIFY(QDir().mkpath(recordsPath()));
        void* library =
            ::dlopen(QFile::encodeName(m_lib.filePath("libtundra.so")).constData(), RTLD_NOW);
        QVERIFY2(library != nullptr, ::dlerror());
        QVERIFY(bind(library, "StartXray", StartXray) && bind(library, "StopXray", StopXray) &&
                bind(library, "StartSingBox", StartSingBox) &&
                bind(library, "StopSingBox", StopSingBox) &&
                bind(library, "StartTun2Socks", StartTun2Socks) &&
                bind(library, "StopTun2Socks", StopTun2Socks) &&
                bind(library, "CoreStatus", CoreStatus) &&
                bind(library, "TunCoreStatus", TunCoreStatus));
        qunsetenv("TUNDRA_TUN");
    }

    void cleanup() {
        StopXray();
        StopSingBox();
        StopTun2Socks();
        QCOMPARE(childPids(), QList<qint64>{});
        QDir(recordsPath()).removeRecursively();
        QDir().mkpath(recordsPath());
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

    void programsFromTheLibraryFolder() {
        if (inSystemFolders("xray") || inSystemFolders("sing-box"))
            QSKIP("xray or sing-box is installed in the system folders");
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
    }

    void hostPathAndEnvironmentStayBehind() {
        if (inSystemFolders("xray"))
            QSKIP("xray is installed in the system folders");
        // An xray on the host's PATH would be preferred to v2ray if PATH were searched.
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(QStringLiteral(TUNDRA_FAKE_CORE), elsewhere.filePath("xray")));
        QVERIFY(QFile::link(recordsPath(), elsewhere.filePath("records")));
        install({"v2ray"});
        const QByteArray oldPath = qgetenv("PATH");
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("PATH", elsewhere.path().toLocal8Bit() + ":" + oldPath);
        qputenv("HOME", "/home/tester");
        qputenv("LANG", "fa_IR.UTF-8");
        qputenv("V2RAY_LOCATION_ASSET", "/srv/v2ray-assets");
        qputenv("LD_PRELOAD", "");
        qputenv("TOVREN_SECRET", "not for the core");
        const QByteArray result = StartXray(b64("{}").constData());
        qputenv("PATH", oldPath);
        qputenv("HOME", oldHome);
        for (const char* name : {"LANG", "V2RAY_LOCATION_ASSET", "LD_PRELOAD", "TOVREN_SECRET"})
            qunsetenv(name);

        QCOMPARE(result, QByteArray("OK"));
        QVERIFY(records("xray").isEmpty());
        QStringList environment = waitForRecord("v2ray").environment;
        environment.sort();
        QCOMPARE(environment, (QStringList{"HOME=/home/tester", "LANG=fa_IR.UTF-8",
                                           "PATH=/usr/local/bin:/usr/bin:/bin",
                                           "V2RAY_LOCATION_ASSET=/srv/v2ray-assets"}));
    }

    // A stop that enters after a start of its kind wins, wherever that start is.
    void stopWinsOverAnUnfinishedStart_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("stopAfterMs");
        // Several megabytes take the start a while to decode and check before anything runs.
        QTest::newRow("while the configuration is read")
            << coreConfig("{}").chopped(1) + ",\"pad\":\"" + QByteArray(2900000, 'x') + "\"}" << 3;
        const quint16 port = freePort();
        QTest::newRow("while a core that ignores SIGTERM comes up")
            << coreConfig("{\"ignoreTerm\":true,\"listen\":" + QByteArray::number(port) +
                              ",\"listenDelayMs\":900}",
                          port)
            << 450;
    }
    void stopWinsOverAnUnfinishedStart() {
        QFETCH(QByteArray, json);
        QFETCH(int, stopAfterMs);
        install({"xray"});
        const QByteArray config = b64(json);
        std::atomic<bool> entering{false};
        QByteArray startResult;
        std::thread starter([&] {
            entering = true;
            startResult = StartXray(config.constData());
        });
        while (!entering)
            QThread::yieldCurrentThread();
        QThread::msleep(static_cast<unsigned long>(stopAfterMs));
        QCOMPARE(QByteArray(StopXray()), QByteArray("OK"));
        starter.join();
        QCOMPARE(startResult, QByteArray("Xray core start was cancelled by a stop request"));
        QCOMPARE(CoreStatus(), 0);
        QTest::qWait(300);
        QCOMPARE(childPids(), QList<qint64>{});
        for (const Record& r : records("xray"))
            QVERIFY(!processExists(r.pid));
    }

    // The tunnel waits for the core's SOCKS port before it runs anything; a stop in that wait
    // wins too. (Past the checks only as root: the network right comes first.)
    void stopWinsOverATunnelStartWaitingForTheCore() {
        if (::geteuid() != 0)
            QSKIP("needs root: without the network right the start ends before the wait");
        install({"tundra-tun"});
        const QByteArray socks = "127.0.0.1:" + QByteArray::number(freePort());
        QByteArray startResult;
        QElapsedTimer took;
        took.start();
        std::thread starter([&] {
            startResult = StartTun2Socks("Tovren", socks.constData(), "10.255.0.2", "10.255.0.1",
                                         "255.255.255.0", "1.1.1.1", "10.0.0.0/8", 30);
        });
        QThread::msleep(300);
        QCOMPARE(QByteArray(StopTun2Socks()), QByteArray("OK"));
        starter.join();
        QCOMPARE(startResult, QByteArray("The tunnel start was cancelled by a stop request"));
        QVERIFY2(took.elapsed() < 3000, "the start went on waiting after the stop");
        QCOMPARE(TunCoreStatus(), 0);
        QCOMPARE(childPids(), QList<qint64>{});
        QVERIFY(records("tundra-tun").isEmpty());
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

    // The kernel drops the kill-on-parent-death signal for such a core; the keeper ends it.
    void coreWithoutParentDeathSignalEndsWithAKilledHost() {
        if (::geteuid() != 0)
            QSKIP("needs root to make a set-group-id core");
        installSetGroupIdCore("xray");
        QProcess host;
        const qint64 core = startHost(host, coreConfig("{\"ignoreTerm\":true}"));
        QVERIFY(core > 0);
        if (!runsAsNogroup(core)) {
            ::kill(pid_t(host.processId()), SIGKILL);
            QSKIP("set-group-id did not take effect here (nosuid mount?)");
        }
        ::kill(pid_t(host.processId()), SIGKILL);
        QVERIFY(host.waitForFinished(5000));
        // SIGTERM is ignored, so only the keeper's SIGKILL after its grace (2 s) ends it.
        const bool ended = endsWithin(core, 5000);
        if (!ended)
            ::kill(pid_t(core), SIGKILL);
        QVERIFY2(ended, "the core outlived the host that started it");
    }

    // Both the host and the keeper killed: the next start of the library ends the leftover.
    void leftoverOfACrashEndsAtTheNextStart() {
        if (::geteuid() != 0)
            QSKIP("needs root to make a set-group-id core");
        installSetGroupIdCore("xray");
        QProcess first;
        const qint64 core = startHost(first, coreConfig("{}"));
        QVERIFY(core > 0);
        if (!runsAsNogroup(core)) {
            ::kill(pid_t(first.processId()), SIGKILL);
            QSKIP("set-group-id did not take effect here (nosuid mount?)");
        }
        const qint64 keeper = keeperOf(core);
        QVERIFY(keeper > 0);
        ::kill(pid_t(keeper), SIGKILL);
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        QVERIFY(!endsWithin(core, 1000));  // a real leftover

        QProcess second;
        const qint64 next = startHost(second, coreConfig("{}"));
        const bool ended = endsWithin(core, 3000);
        ::kill(pid_t(second.processId()), SIGKILL);
        second.waitForFinished(5000);
        if (!ended)
            ::kill(pid_t(core), SIGKILL);
        QVERIFY(next > 0);
        QVERIFY2(ended, "the next start left the crashed host's core running");
        QVERIFY(endsWithin(next, 5000));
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

// The packet engine on a real TUN device inside network namespaces made by the test (see
// tunnel_world.sh): the client namespace has no way to the web namespace but the tunnel, the
// proxy namespace runs v2ray with a SOCKS inbound. Plain curl and socket clients in the client
// namespace reach the web servers; a refused connection comes back as a RST; 200 connections
// are cleaned up to the last file descriptor. Needs root, skipped otherwise.

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "engine.h"

namespace {

const QString kWeb = "198.18.2.2";
const QString kSocksHost = "198.18.1.2";
constexpr uint16_t kSocksPort = 1080;
constexpr uint16_t kRefusingSocksPort = 1081;
constexpr uint16_t kHalfCloseSocksPort = 1082;  // the test's own SOCKS server
constexpr uint16_t kSilentPort = 1099;          // nothing listens there

QString scriptPath(const QString& name) {
    return qEnvironmentVariable("TOVREN_SOURCE_DIR") + "/tests/integration/engine/" + name;
}

// Children end with the test, even when it is killed.
void bindToParent(QProcess& p) {
    const pid_t self = ::getpid();
    p.setChildProcessModifier([self] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self)
            ::_exit(1);
    });
    // No proxy settings reach the clients: the tunnel alone carries them.
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH"));
    p.setProcessEnvironment(env);
}

struct Ran {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    qint64 ms = 0;
};

Ran inNamespace(const QString& ns, const QStringList& command, int timeoutMs = 60000) {
    QProcess p;
    bindToParent(p);
    QElapsedTimer clock;
    clock.start();
    p.start("ip", QStringList{"netns", "exec", ns} + command);
    Ran r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "timed out";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.ms = clock.elapsed();
    return r;
}

// A long-running process in a namespace, started once the given line shows on its output.
struct Service {
    QProcess process;
    bool start(const QString& ns, const QStringList& command, const QByteArray& readyText,
               const QByteArray& input = {}) {
        bindToParent(process);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("ip", QStringList{"netns", "exec", ns} + command);
        if (!process.waitForStarted())
            return false;
        if (!input.isEmpty()) {
            process.write(input);
            process.closeWriteChannel();
        }
        QByteArray seen;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            process.waitForReadyRead(200);
            seen += process.readAll();
            if (seen.contains(readyText))
                return true;
            if (process.state() == QProcess::NotRunning)
                break;
        }
        qWarning() << "did not start:" << command << seen;
        return false;
    }
    ~Service() {
        process.kill();
        process.waitForFinished(3000);
    }
};

int openFileCount() {
    return static_cast<int>(
        QDir("/proc/self/fd")
            .entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files | QDir::Dirs)
            .size());
}

// Open sockets only: the SOCKS connections, without the pipes the test's own child processes
// open and close meanwhile.
int openSocketCount() {
    int count = 0;
    const QDir fds("/proc/self/fd");
    for (const QString& fd :
         fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files | QDir::Dirs)) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(fds.filePath(fd));
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 &&
            std::strncmp(target, "socket:", 7) == 0)
            ++count;
    }
    return count;
}

// The engine on its own thread inside the client namespace, as tundra-tun runs it.
class EngineThread {
public:
    tundra::engine::Stats stats;

    bool start(const QString& ns, const QString& device, tundra::engine::Options options) {
        m_options = std::move(options);
        m_options.stats = &stats;
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
            return false;
        std::promise<bool> opened;
        auto openedFuture = opened.get_future();
        const std::string nsPath = ("/var/run/netns/" + ns).toStdString();
        const std::string name = device.toStdString();
        m_thread = std::thread([this, nsPath, name, &opened] {
            const int nsFd = ::open(nsPath.c_str(), O_RDONLY | O_CLOEXEC);
            const bool entered = nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) == 0;
            if (nsFd >= 0)
                ::close(nsFd);
            const int tun = entered ? ::open("/dev/net/tun", O_RDWR | O_CLOEXEC) : -1;
            ifreq request{};
            request.ifr_flags = IFF_TUN | IFF_NO_PI;
            ::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
            if (tun < 0 || ::ioctl(tun, TUNSETIFF, &request) < 0) {
                if (tun >= 0)
                    ::close(tun);
                opened.set_value(false);
                return;
            }
            opened.set_value(true);
            m_result = tundra::engine::run(tun, m_options, m_stop[0], &m_error);
            ::close(tun);
        });
        if (!openedFuture.get()) {
            m_thread.join();
            closePipe();
            return false;
        }
        return true;
    }

    // Returns run()'s result.
    int stop() {
        if (!m_thread.joinable())
            return m_result;
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(m_stop[1], &byte, 1);
        m_thread.join();
        closePipe();
        return m_result;
    }

    const std::string& error() const { return m_error; }
    ~EngineThread() { stop(); }

private:
    void closePipe() {
        for (int& fd : m_stop) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    tundra::engine::Options m_options;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
    int m_result = -1;
    std::string m_error;
};

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

}  // namespace

class EngineTunnelTest : public QObject {
    Q_OBJECT

private:
    QString m_prefix;
    QString m_client, m_proxy, m_web, m_device;
    bool m_worldUp = false;
    QTemporaryDir m_files;
    QByteArray m_bigHash;
    std::unique_ptr<Service> m_v2ray, m_refuser, m_peer, m_http;
    std::unique_ptr<EngineThread> m_engine;

    tundra::engine::Options options(uint16_t socksPort) const {
        tundra::engine::Options o;
        o.socksHost = kSocksHost.toStdString();
        o.socksPort = socksPort;
        o.tunAddress = "198.18.0.1";
        o.mtu = 1500;
        o.udpIdleSeconds = 2;
        o.socksTimeoutSeconds = 3;
        return o;
    }

    bool startEngine(uint16_t socksPort) {
        if (m_engine && m_engine->stop() != 0)
            qWarning() << "engine stopped with" << m_engine->error().c_str();
        m_engine.reset();
        m_engine = std::make_unique<EngineThread>();
        return m_engine->start(m_client, m_device, options(socksPort));
    }

    Ran curl(const QStringList& arguments) {
        return inNamespace(m_client, QStringList{"curl", "-sS", "--noproxy", "*"} + arguments);
    }

    Ran client(const QStringList& arguments) {
        return inNamespace(m_client,
                           QStringList{"python3", scriptPath("tunnel_client.py")} + arguments);
    }

private slots:
    void initTestCase() {
        if (::geteuid() != 0)
            QSKIP("needs root for network namespaces and a TUN device; CI runs it as root");
        for (const char* tool : {"ip", "v2ray", "python3", "curl"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QString("%1 is not installed").arg(tool)));
        if (!QFile::exists("/dev/net/tun"))
            QSKIP("this machine has no /dev/net/tun");

        m_prefix = QString("te%1").arg(::getpid() % 100000);
        m_client = m_prefix + "-c";
        m_proxy = m_prefix + "-p";
        m_web = m_prefix + "-w";
        m_device = m_prefix + "-t";
        QProcess world;
        world.start(scriptPath("tunnel_world.sh"), {"up", m_prefix});
        QVERIFY(world.waitForFinished(30000));
        QVERIFY2(world.exitCode() == 0, world.readAllStandardError().constData());
        m_worldUp = true;

        QVERIFY(m_files.isValid());
        QFile index(m_files.filePath("index.txt"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("served in the web namespace\n");
        index.close();
        // 24 MB that are not all alike, so a misplaced or repeated segment changes the hash.
        QFile big(m_files.filePath("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray block(1 << 20, Qt::Uninitialized);
        quint32 x = 12345;
        for (int i = 0; i < 24; ++i) {
            for (char& c : block) {
                x = x * 1664525u + 1013904223u;
                c = static_cast<char>(x >> 24);
            }
            big.write(block);
            hash.addData(block);
        }
        big.close();
        m_bigHash = hash.result().toHex();

        const QByteArray v2rayConfig =
            "{\"log\":{\"loglevel\":\"warning\"},\"inbounds\":[{\"listen\":\"" +
            kSocksHost.toLatin1() + "\",\"port\":" + QByteArray::number(kSocksPort) +
            ",\"protocol\":\"socks\",\"settings\":{\"auth\":\"noauth\",\"udp\":true,\"ip\":\"" +
            kSocksHost.toLatin1() + "\"}}],\"outbounds\":[{\"protocol\":\"freedom\"}]}";
        m_v2ray = std::make_unique<Service>();
        QVERIFY(m_v2ray->start(m_proxy, {"v2ray", "-config", "stdin:"}, "started", v2rayConfig));
        m_refuser = std::make_unique<Service>();
        QVERIFY(m_refuser->start(
            m_proxy,
            {"python3", scriptPath("tunnel_peer.py"), "--host", kSocksHost, "--socks-refuse",
             QString::number(kRefusingSocksPort), "--socks", QString::number(kHalfCloseSocksPort)},
            "ready"));
        m_peer = std::make_unique<Service>();
        QVERIFY(m_peer->start(
            m_web,
            {"python3", scriptPath("tunnel_peer.py"), "--host", kWeb, "--tcp-echo", "7",
             "--tcp-digest", "9", "--tcp-source", "19", "--udp-echo", "7", "--dns", "53"},
            "ready"));
        m_http = std::make_unique<Service>();
        QVERIFY(m_http->start(
            m_web, {"python3", "-u", "-m", "http.server", "-b", kWeb, "-d", m_files.path(), "8080"},
            "Serving HTTP"));
        QVERIFY2(startEngine(kSocksPort), "the engine could not open the TUN device");
    }

    void cleanupTestCase() {
        if (m_engine)
            QCOMPARE(m_engine->stop(), 0);
        m_engine.reset();
        m_http.reset();
        m_peer.reset();
        m_refuser.reset();
        m_v2ray.reset();
        if (m_worldUp)
            QProcess::execute(scriptPath("tunnel_world.sh"), {"down", m_prefix});
    }

    // The web namespace is out of the client's reach without the tunnel: this is what makes
    // every success below the engine's.
    void webIsUnreachableWithoutTheEngine() {
        QCOMPARE(m_engine->stop(), 0);
        const Ran r = curl({"-m", "2", "http://" + kWeb + ":8080/index.txt"});
        QVERIFY(r.exitCode != 0);
        QVERIFY(startEngine(kSocksPort));
    }

    void plainCurlReachesTheWebServer() {
        const Ran r = curl({"-m", "20", "http://" + kWeb + ":8080/index.txt"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("served in the web namespace\n"));
    }

    void largeDownloadIsByteExact() {
        const QString out = m_files.filePath("download.bin");
        const Ran r = curl({"-m", "120", "-o", out, "http://" + kWeb + ":8080/big.bin"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&f);
        QCOMPARE(hash.result().toHex(), m_bigHash);
    }

    // Upload with the client's half-close (the answer comes after the client stopped sending),
    // and both directions at full speed at once, where each side's flow control holds the other.
    // v2ray ends a connection a second after one side ends sending, so the half-close goes
    // through the test's own SOCKS server.
    void streamsBothWays_data() {
        QTest::addColumn<int>("socksPort");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("bytes");
        QTest::newRow("upload, then half-close") << int(kHalfCloseSocksPort) << "digest"
                                                 << "9"
                                                 << "16000000";
        QTest::newRow("echo both ways at once") << int(kSocksPort) << "echo"
                                                << "7"
                                                << "16000000";
        QTest::newRow("one byte echoed") << int(kSocksPort) << "echo"
                                         << "7"
                                         << "1";
    }
    void streamsBothWays() {
        QFETCH(int, socksPort);
        QFETCH(QString, mode);
        QFETCH(QString, port);
        QFETCH(QString, bytes);
        if (socksPort != kSocksPort)
            QVERIFY(startEngine(static_cast<uint16_t>(socksPort)));
        const Ran r = client({mode, kWeb, port, bytes});
        if (socksPort != kSocksPort)
            QVERIFY(startEngine(kSocksPort));
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.out.trimmed(), QByteArray("match"));
    }

    // The client ends sending, the server answers and ends too, and the client reads late: the
    // SOCKS socket is shut both ways while reading waits for lwIP's full send buffer. The engine
    // must sleep meanwhile (epoll reports that hang-up whatever the mask) and still deliver all.
    void lateReaderAfterBothEndsClosed() {
        QVERIFY(startEngine(kHalfCloseSocksPort));
        const uint64_t before = m_engine->stats.loopRounds.load();
        const Ran r = client({"late", kWeb, "19", "200000", "3"});
        const uint64_t rounds = m_engine->stats.loopRounds.load() - before;
        QVERIFY(startEngine(kSocksPort));
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.out.trimmed(), QByteArray("match"));
        // lwIP's timers wake it about ten times a second while it holds connections.
        QVERIFY2(rounds < 300, qPrintable(QString("%1 rounds of the loop in 3 s").arg(rounds)));
    }

    void udpRoundTripsAndDns() {
        // 1472 fills one packet at MTU 1500; 2000 is fragmented on the way in and out.
        const Ran echo = client({"udp", kWeb, "7", "1", "512", "1472", "2000"});
        QVERIFY2(echo.exitCode == 0, echo.err.constData());
        QCOMPARE(echo.out.trimmed(), QByteArray("match"));
        const Ran dns = client({"dns", kWeb, "web.tunnel.test"});
        QVERIFY2(dns.exitCode == 0, dns.err.constData());
        QCOMPARE(dns.out.trimmed(), kWeb.toLatin1());
        QVERIFY(m_engine->stats.udpAssociations.load() >= 1);
        // Associations end after their quiet time (2 s here).
        QVERIFY(waitFor([this] { return m_engine->stats.udpAssociations.load() == 0; }, 8000));
    }

    void parallelConnectionsAreCleanedUp() {
        QVERIFY(waitFor([this] { return m_engine->stats.tcpConnections.load() == 0; }, 10000));
        const int socketsBefore = openSocketCount();
        QProcess p;
        bindToParent(p);
        p.start("ip", {"netns", "exec", m_client, "python3", scriptPath("tunnel_client.py"),
                       "parallel", kWeb, "7", "200"});
        QVERIFY(p.waitForStarted());
        QVERIFY(waitFor(
            [&] {
                p.waitForReadyRead(100);
                return p.canReadLine() || p.state() == QProcess::NotRunning;
            },
            60000));
        QCOMPARE(p.readLine().trimmed(), QByteArray("open"));
        QCOMPARE(m_engine->stats.tcpConnections.load(), 200);
        QVERIFY(openSocketCount() >= socketsBefore + 200);  // one SOCKS socket each
        p.write("\n");
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.readAll().trimmed(), QByteArray("closed"));
        QVERIFY2(waitFor([this] { return m_engine->stats.tcpConnections.load() == 0; }, 15000),
                 qPrintable(QString::number(m_engine->stats.tcpConnections.load())));
        QVERIFY2(
            waitFor([&] { return openSocketCount() == socketsBefore; }, 5000),
            qPrintable(
                QString("%1 sockets open, %2 before").arg(openSocketCount()).arg(socketsBefore)));
    }

    // A stop with connections open resets them and releases everything it held.
    void stopReleasesOpenConnections() {
        QCOMPARE(m_engine->stop(), 0);
        const int filesWithoutEngine = openFileCount();
        QVERIFY(startEngine(kSocksPort));
        QProcess p;
        bindToParent(p);
        p.start("ip", {"netns", "exec", m_client, "python3", scriptPath("tunnel_client.py"),
                       "parallel", kWeb, "7", "20"});
        QVERIFY(waitFor(
            [&] {
                p.waitForReadyRead(100);
                return p.canReadLine() || p.state() == QProcess::NotRunning;
            },
            30000));
        QCOMPARE(p.readLine().trimmed(), QByteArray("open"));
        QCOMPARE(m_engine->stats.tcpConnections.load(), 20);
        QCOMPARE(m_engine->stop(), 0);
        p.write("\n");
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(openFileCount(), filesWithoutEngine);
        QVERIFY(startEngine(kSocksPort));
        QCOMPARE(curl({"-m", "20", "http://" + kWeb + ":8080/index.txt"}).exitCode, 0);
    }

    // When the SOCKS side cannot or will not connect, the client's SYN is answered with a RST:
    // curl fails at once with "connection refused" instead of hanging.
    void refusedConnectionIsReset_data() {
        QTest::addColumn<int>("socksPort");
        QTest::newRow("nothing listens at the SOCKS port") << int(kSilentPort);
        QTest::newRow("the SOCKS server refuses") << int(kRefusingSocksPort);
    }
    void refusedConnectionIsReset() {
        QFETCH(int, socksPort);
        QVERIFY(startEngine(static_cast<uint16_t>(socksPort)));
        const Ran r = curl({"-m", "20", "http://" + kWeb + ":8080/index.txt"});
        QCOMPARE(r.exitCode, 7);  // curl: failed to connect
        QVERIFY2(r.ms < 3000, qPrintable(QString::number(r.ms)));
        QVERIFY(waitFor([this] { return m_engine->stats.tcpConnections.load() == 0; }, 5000));
        QVERIFY(startEngine(kSocksPort));
    }

    void badOptionsAreRefusedWithAReason_data() {
        QTest::addColumn<QString>("socksHost");
        QTest::addColumn<int>("socksPort");
        QTest::addColumn<QString>("tunAddress");
        QTest::addColumn<int>("mtu");
        QTest::addColumn<QString>("reason");
        QTest::newRow("SOCKS host is a name")
            << "localhost" << 1080 << "198.18.0.1" << 1500 << "numeric";
        QTest::newRow("no SOCKS port") << "127.0.0.1" << 0 << "198.18.0.1" << 1500 << "port";
        QTest::newRow("device address garbage")
            << "127.0.0.1" << 1080 << "198.18.0" << 1500 << "device address";
        QTest::newRow("MTU too small") << "::1" << 1080 << "198.18.0.1" << 100 << "MTU";
    }
    void badOptionsAreRefusedWithAReason() {
        QFETCH(QString, socksHost);
        QFETCH(int, socksPort);
        QFETCH(QString, tunAddress);
        QFETCH(int, mtu);
        QFETCH(QString, reason);
        tundra::engine::Options o;
        o.socksHost = socksHost.toStdString();
        o.socksPort = static_cast<uint16_t>(socksPort);
        o.tunAddress = tunAddress.toStdString();
        o.mtu = mtu;
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        std::string error;
        // Checked before the device is touched: a pipe stands in for it.
        QVERIFY(tundra::engine::run(fds[0], o, fds[0], &error) != 0);
        ::close(fds[0]);
        ::close(fds[1]);
        QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
    }
};

QTEST_GUILESS_MAIN(EngineTunnelTest)
#include "tst_engine_tunnel.moc"

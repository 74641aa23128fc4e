// libtundra with Debian's v2ray as the Xray core: a page fetched through the core's SOCKS port
// over a VMess hop to a local v2ray server, the core's own error line in a failure, and the core
// ending with a host that is killed. Everything stays on 127.0.0.1.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <QtTest>

#include "loopback.h"
#include "tundra.h"

namespace {

using loopback::accepts;
using loopback::childPids;
using loopback::freePort;

constexpr char kPage[] = "a page served on loopback";

// Fixes the body to kPage, so the same constant is what gets served and what curl's output is
// compared with.
struct PageServer : loopback::PageServer {
    PageServer() : loopback::PageServer(kPage) {}
};
using loopback::processExists;

// Builds the JSON that the VMess server reads on its standard input. The id has to be the one
// clientConfig() sends, or the server will not take the core as a client; the "freedom" outbound
// then connects straight to the page server.
QByteArray serverConfig(quint16 port, const QString& uuid) {
    return "{\"log\":{\"loglevel\":\"warning\"},\"inbounds\":[{\"listen\":\"127.0.0.1\",\"port\":" +
           QByteArray::number(port) +
           ",\"protocol\":\"vmess\",\"settings\":{\"clients\":[{\"id\":\"" + uuid.toLatin1() +
           "\",\"alterId\":0}]}}],\"outbounds\":[{\"protocol\":\"freedom\",\"settings\":{}}]}";
}

// `log` is pasted in as a raw JSON object, so it has to be complete and valid by itself; a caller
// can silence the core that way. Ports go in as bare numbers: 1080 gives "port":1080, without
// quotes.
QByteArray clientConfig(quint16 socksPort, quint16 serverPort, const QString& uuid,
                        const QByteArray& log = "{\"loglevel\":\"warning\"}") {
    return "{\"log\":" + log +
           ",\"inbounds\":[{\"tag\":\"socks-in\",\"listen\":"
           "\"127.0.0.1\",\"port\":" +
           QByteArray::number(socksPort) +
           ",\"protocol\":\"socks\",\"settings\":{\"auth\":\"noauth\",\"udp\":true}}],"
           "\"outbounds\":[{\"protocol\":\"vmess\",\"settings\":{\"vnext\":[{\"address\":"
           "\"127.0.0.1\",\"port\":" +
           QByteArray::number(serverPort) + ",\"users\":[{\"id\":\"" + uuid.toLatin1() +
           "\",\"alterId\":0,\"security\":\"auto\"}]}]}}]}";
}

}  // namespace

// One v2ray server, started in initTestCase(), serves the whole run, while each test starts a core
// of its own. The server is a child of this process too, so checks on childPids() have to allow
// for it.
class TundraV2rayTest : public QObject {
    Q_OBJECT

private:
    QProcess m_server;
    quint16 m_serverPort = 0;
    QString m_uuid;

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable("v2ray").isEmpty())
            QSKIP("v2ray is not installed");
        m_uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_serverPort = freePort();
        const pid_t self = ::getpid();
        // Runs in the child between fork and exec: the kernel kills the server if this process
        // dies before cleanupTestCase() can end it.
        m_server.setChildProcessModifier([self] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent died before prctl() took effect, no signal would ever come. The child
            // then has another parent than `self` and leaves by itself.
            if (::getppid() != self)
                ::_exit(1);
        });
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start("v2ray", {"-config", "stdin:"});
        QVERIFY(m_server.waitForStarted());
        m_server.write(serverConfig(m_serverPort, m_uuid));
        // The end of input tells v2ray that the configuration is complete.
        m_server.closeWriteChannel();
        // waitForStarted() only says that the program runs; the port opens later, so it is polled.
        QTRY_VERIFY_WITH_TIMEOUT(accepts(m_serverPort), 10000);
    }

    void cleanupTestCase() {
        // Ends a core that a failed test may have left running, as a failed check returns before
        // the test's own stop.
        StopXray();
        m_server.terminate();
        m_server.waitForFinished(3000);
    }

    void pageThroughTheCore() {
        PageServer page;
        const quint16 socksPort = freePort();
        const QByteArray config = clientConfig(socksPort, m_serverPort, m_uuid).toBase64();
        QCOMPARE(QByteArray(StartXray(config.constData())), QByteArray("OK"));
        QCOMPARE(CoreStatus(), 1);
        // Checked once, without polling: an "OK" from StartXray() has to mean that the SOCKS port
        // already answers.
        QVERIFY(accepts(socksPort));
        // Taken before curl starts, since curl would be counted as a child as well. With the
        // server removed, only the core may remain.
        QList<qint64> cores = childPids();
        cores.removeAll(m_server.processId());
        QCOMPARE(cores.size(), 1);

        QProcess curl;
        curl.start("curl", {"-sS", "--max-time", "10", "--socks5-hostname",
                            QStringLiteral("127.0.0.1:%1").arg(socksPort),
                            QStringLiteral("http://127.0.0.1:%1/").arg(page.port())});
        QVERIFY(curl.waitForStarted());
        // The page server needs the event loop while curl runs.
        QTRY_COMPARE_WITH_TIMEOUT(curl.state(), QProcess::NotRunning, 15000);
        QCOMPARE(curl.exitCode(), 0);
        QCOMPARE(curl.readAllStandardOutput(), QByteArray(kPage));
        QCOMPARE(page.served, 1);

        QCOMPARE(QByteArray(StopXray()), QByteArray("OK"));
        QCOMPARE(CoreStatus(), 0);
        QVERIFY(!accepts(socksPort));
        QVERIFY(!processExists(cores.first()));
        QCOMPARE(childPids(), QList<qint64>{m_server.processId()});
    }

    void coreErrorLineInTheAnswer() {
        // v2ray refuses a port that is not a number and says so on its way out.
        const QByteArray config = QByteArray(
                                      "{\"inbounds\":[{\"protocol\":\"socks\",\"port\":\"x\"}],"
                                      "\"outbounds\":[{\"protocol\":\"freedom\"}]}")
                                      .toBase64();
        const QString text = QString::fromUtf8(StartXray(config.constData()));
        QVERIFY2(text.startsWith("Xray core ended during start-up"), qPrintable(text));
        QVERIFY2(text.contains("invalid port range"), qPrintable(text));
        QCOMPARE(CoreStatus(), 0);
        // A failed start must leave no core behind, so the server is the only child.
        QCOMPARE(childPids(), QList<qint64>{m_server.processId()});
    }

    void coreEndsWithAKilledHost() {
        // Orphans of the killed host come to this process, which can then see them end.
        QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        const quint16 socksPort = freePort();
        // A silent core: one that wrote would die of the broken pipe alone, proving nothing.
        const QByteArray silent = "{\"access\":\"none\",\"loglevel\":\"none\"}";
        QProcess host;
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.start(QStringLiteral(TUNDRA_CRASH_HOST),
                   {QStringLiteral(TUNDRA_LIBRARY),
                    QString::fromLatin1(
                        clientConfig(socksPort, m_serverPort, m_uuid, silent).toBase64())});
        QVERIFY(host.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(host.canReadLine(), 15000);
        // "OK 4242" passes the prefix check, and mid(3) leaves "4242" as the core's pid.
        const QByteArray line = host.readLine().trimmed();
        QVERIFY2(line.startsWith("OK "), line.constData());
        const pid_t core = pid_t(line.mid(3).toLongLong());
        // The host prints 0 when it finds no child, and kill() or waitpid() with 0 would address
        // this process's whole group.
        QVERIFY(core > 0);
        QVERIFY(accepts(socksPort));

        ::kill(pid_t(host.processId()), SIGKILL);
        QVERIFY(host.waitForFinished(5000));
        QElapsedTimer waited;
        waited.start();
        bool ended = false;
        while (!ended && waited.elapsed() < 5000) {
            const pid_t r = ::waitpid(core, nullptr, WNOHANG);
            // waitpid() gives the pid once the orphan has ended and is reaped here, and 0 while it
            // still runs. ECHILD means it is not a child of this process, so only its absence from
            // the process table counts as an end.
            ended = r == core || (r < 0 && errno == ECHILD && !processExists(core));
            if (!ended)
                QTest::qWait(50);
        }
        // Comes before the check because a failing QVERIFY2 returns at once and would leave the
        // core running.
        if (!ended) {
            ::kill(core, SIGKILL);
            ::waitpid(core, nullptr, 0);
        }
        QVERIFY2(ended, "the core outlived the host that started it");
        QVERIFY(!accepts(socksPort));
    }
};

QTEST_GUILESS_MAIN(TundraV2rayTest)
#include "tst_tundra_v2ray.moc"

// The tunnel's DNS through systemd-resolved: the per-link calls, with their D-Bus signatures and
// arguments, as a stand-in of resolved on a private bus receives them; and the answer when no
// resolved is there (the tunnel then falls back to resolv.conf).

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "dns_setup.h"

using namespace tundra;

class ResolvedLinkTest : public QObject {
    Q_OBJECT

private:
    // Holds both the bus configuration and its socket. Members are destroyed in reverse order, so
    // the folder outlives the two process objects.
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_resolved;
    QString m_address;

    // Waits up to 5 s for a whole line. On a timeout it returns an empty string, which then fails
    // the caller's comparison.
    QString nextCall() {
        QElapsedTimer t;
        t.start();
        while (!m_resolved.canReadLine() && t.elapsed() < 5000)
            m_resolved.waitForReadyRead(100);
        return QString::fromUtf8(m_resolved.readLine()).trimmed();
    }

private slots:
    void initTestCase() {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            QSKIP("needs dbus-daemon (scripts/install-deps installs it)");
        QVERIFY(m_dir.isValid());
        QFile config(m_dir.filePath("bus.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=" +
            m_dir.filePath("bus").toUtf8() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
            "</policy></busconfig>\n");
        config.close();
        // The option --nofork keeps the daemon as the direct child, so killing m_bus ends the bus
        // itself.
        m_bus.start(daemon, {"--config-file=" + config.fileName(), "--nofork", "--print-address"});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY(m_bus.canReadLine());
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        // sd-bus takes the system bus address from this variable, so it must be set before the
        // first call under test opens a connection.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    }

    void cleanupTestCase() {
        for (QProcess* p : {&m_resolved, &m_bus}) {
            p->kill();
            p->waitForFinished();
        }
    }

    void withoutResolvedTheAnswerSaysWhy() {
        // The bus is up but nobody owns the resolved name, so the first call fails and the error
        // names it.
        const std::string error = net::resolvedSetLink(7, {*net::parseAddress("1.1.1.1")});
        QVERIFY2(QString::fromStdString(error).startsWith("systemd-resolved refused SetLinkDNS"),
                 error.c_str());
    }

    void setsAndRevertsTheLink() {
        m_resolved.start(FAKE_RESOLVED, {m_address});
        QVERIFY(m_resolved.waitForStarted());
        QCOMPARE(nextCall(), QString("ready"));

        const std::string error = net::resolvedSetLink(
            7, {*net::parseAddress("198.18.1.2"), *net::parseAddress("2606:4700:4700::1111")});
        QVERIFY2(error.empty(), error.c_str());
        QCOMPARE(nextCall(), QString("SetLinkDNS 7 198.18.1.2 2606:4700:4700::1111"));
        QCOMPARE(nextCall(), QString("SetLinkDomains 7 ~."));  // every name goes to the link
        QCOMPARE(nextCall(), QString("SetLinkDefaultRoute 7 yes"));

        net::resolvedRevertLink(7);
        // The result of the revert is not looked at, so this line is the proof that the call
        // arrived.
        QCOMPARE(nextCall(), QString("RevertLink 7"));
    }
};

QTEST_GUILESS_MAIN(ResolvedLinkTest)
#include "tst_resolved_link.moc"

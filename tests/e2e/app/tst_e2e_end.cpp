// How the real program ends while connected, against the development service with v2ray exit
// servers: on the system's requests (SIGTERM, SIGINT, SIGHUP) it ends in order, and after a
// kill -9 the next start cleans up what the killed run left.

#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "e2e_rig.h"
#include "loopback.h"

class E2eEnd : public QObject {
    Q_OBJECT

    E2eRig m_rig;
    // "OFF" reports recorded by the service since the last clear, when the program last ended.
    int m_offAtEnd = -1;

    QString storedPreferences() {
        QFile file(m_rig.profileDir() + QStringLiteral("/preferences.json"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QJsonObject pref(const QString& key) { return m_rig.ask({{"cmd", "pref"}, {"key", key}}); }

    // Running, on the home screen, connected, the connection carrying a page, the service told
    // "ON"; the connected server's id.
    QString connect() {
        if (!m_rig.tovrenRunning()) {
            if (!m_rig.startTovren() || !m_rig.waitForScreen("Home", 40000))
                return {};
            // A program that ended in order left nothing to report at this start.
            QTest::qWait(2000);
            if (m_offAtEnd >= 0 && m_rig.countReports("OFF") != m_offAtEnd)
                return {};
        }
        if (!m_rig.power(true))
            return {};
        const QString id = pref("ConnectedServer_ID").value("value").toString();
        loopback::PageServer page("through the exit server");
        if (id.isEmpty() ||
            !m_rig.waitUntil([&] { return !m_rig.fetchThroughSocks(page.port()).isEmpty(); },
                             20000) ||
            !m_rig.waitUntil([&] { return m_rig.hasReport("ON", id); }, 20000))
            return {};
        return id;
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_rig.startWorld(2), qPrintable(m_rig.error()));
        QVERIFY2(m_rig.startTovren(), qPrintable(m_rig.error()));
        const QString reached = m_rig.signUpToHome();
        QVERIFY2(reached.isEmpty(), qPrintable(reached));
    }

    void endRequestWhileConnected_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    // Exit code 0 within 5 s, "OFF" recorded by the service by then, the record gone, no core
    // left, the SOCKS port closed.
    void endRequestWhileConnected() {
        QFETCH(int, signal);
        const QString id = connect();
        QVERIFY2(!id.isEmpty(), qPrintable(m_rig.current() + "\n" + m_rig.tovrenLog().right(3000)));
        const QList<qint64> cores = loopback::childPids(m_rig.tovren().processId());
        QVERIFY(!cores.isEmpty());
        m_rig.control("reports/clear", nlohmann::ordered_json::object());

        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(m_rig.tovren().processId()), signal);
        QVERIFY(m_rig.tovren().waitForFinished(5000));
        const qint64 took = clock.elapsed();
        qInfo("%s while connected: exit code %d after %lld ms", QTest::currentDataTag(),
              m_rig.tovren().exitCode(), took);
        QCOMPARE(m_rig.tovren().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_rig.tovren().exitCode(), 0);
        QCOMPARE(m_rig.countReports("OFF", id), 1);
        QCOMPARE(m_rig.countReports("OFF"), 1);
        m_offAtEnd = 1;
        QVERIFY2(!storedPreferences().contains("ConnectedServer_"),
                 qPrintable(storedPreferences()));
        for (qint64 pid : cores)
            QVERIFY2(!loopback::processExists(pid), qPrintable(QString::number(pid)));
        QVERIFY(!loopback::accepts(quint16(m_rig.socksPort())));
        m_rig.stopTovren();
    }

    // A service that takes the report and never answers holds the end up for about two
    // seconds, not for the request's own time limit; the record goes all the same.
    void endWhileTheServiceHangs() {
        const QString id = connect();
        QVERIFY2(!id.isEmpty(), qPrintable(m_rig.current() + "\n" + m_rig.tovrenLog().right(3000)));
        m_rig.control("fault",
                      {{"path", "api/serverstatus"}, {"kind", "slow"}, {"delay_ms", 20000}});
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(m_rig.tovren().processId()), SIGTERM);
        QVERIFY(m_rig.tovren().waitForFinished(5000));
        const qint64 took = clock.elapsed();
        qInfo("SIGTERM with the report unanswered: exit code %d after %lld ms",
              m_rig.tovren().exitCode(), took);
        m_rig.control("fault", {{"path", "api/serverstatus"}, {"kind", "none"}});
        QCOMPARE(m_rig.tovren().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_rig.tovren().exitCode(), 0);
        QVERIFY2(took < 3000, qPrintable(QString::number(took)));
        QVERIFY2(!storedPreferences().contains("ConnectedServer_"),
                 qPrintable(storedPreferences()));
        m_rig.stopTovren();
        m_offAtEnd = -1;  // the delayed report may still be recorded
    }

    // A run killed outright leaves its record; the next start reports "OFF" for it once and
    // removes it, without connecting.
    void killedRunIsCleanedUpAtTheNextStart() {
        const QString id = connect();
        QVERIFY2(!id.isEmpty(), qPrintable(m_rig.current() + "\n" + m_rig.tovrenLog().right(3000)));
        const QList<qint64> cores = loopback::childPids(m_rig.tovren().processId());
        ::kill(pid_t(m_rig.tovren().processId()), SIGKILL);
        QVERIFY(m_rig.tovren().waitForFinished(5000));
        m_rig.stopTovren();
        QVERIFY2(storedPreferences().contains("\"" + id + "\""), qPrintable(storedPreferences()));
        QVERIFY(storedPreferences().contains("ConnectedServer_ID"));
        // The library's keeper ends the core of a killed program.
        QVERIFY(m_rig.waitUntil(
            [&] {
                for (qint64 pid : cores)
                    if (loopback::processExists(pid))
                        return false;
                return true;
            },
            5000));
        m_rig.control("reports/clear", nlohmann::ordered_json::object());

        QElapsedTimer clock;
        clock.start();
        QVERIFY2(m_rig.startTovren(), qPrintable(m_rig.error()));
        QVERIFY(m_rig.waitUntil([&] { return m_rig.hasReport("OFF", id); }, 20000));
        qInfo("start after kill -9: \"OFF\" recorded %lld ms after the start", clock.elapsed());
        QVERIFY(!pref("ConnectedServer_ID").value("present").toBool());
        QVERIFY(m_rig.waitForScreen("Home", 40000));
        QTest::qWait(3000);
        QCOMPARE(m_rig.countReports("OFF"), 1);
        QCOMPARE(m_rig.countReports("ON"), 0);
        QVERIFY(!m_rig.homeConnected());
        m_rig.stopTovren();
        QVERIFY2(!storedPreferences().contains("ConnectedServer_"),
                 qPrintable(storedPreferences()));
    }
};

QTEST_MAIN(E2eEnd)
#include "tst_e2e_end.moc"

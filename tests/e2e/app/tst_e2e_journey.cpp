// The whole product as a user meets it: the real program under Xvfb against the development
// service over HTTPS, with real v2ray exit servers carrying the traffic.

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "e2e_rig.h"
#include "loopback.h"

class E2eJourney : public QObject {
    Q_OBJECT

    E2eRig m_rig;

private slots:
    void initTestCase() {
        QVERIFY2(m_rig.startWorld(2), qPrintable(m_rig.error()));
        // One-minute refresh and report cycle, so the host's periodic report comes within a minute.
        m_rig.control("document", {{"MAIN_CONFIG", {{"UPDATEWAIT", "1"}}}});
    }

    // First start -> language -> slides -> sign-up -> home -> connect -> traffic through the exit
    // server -> "ON" and a host report with TRAFFIC -> change server -> disconnect -> "OFF".
    void firstStartToTrafficAndBack() {
        QVERIFY2(m_rig.startTovren(), qPrintable(m_rig.error()));
        const QString reached = m_rig.signUpToHome();
        QVERIFY2(reached.isEmpty(), qPrintable(reached));
        m_rig.snap("e2e-home");

        // Connect: the chosen exit server carries a request to a local page.
        QVERIFY2(m_rig.power(true), qPrintable(QJsonDocument(m_rig.dialog()).toJson() +
                                               m_rig.tovrenLog().right(3000)));
        loopback::PageServer page("through the tunnel");
        QByteArray body;
        QVERIFY(m_rig.waitUntil(
            [&] {
                body = m_rig.fetchThroughSocks(page.port());
                return !body.isEmpty();
            },
            20000));
        QCOMPARE(body, QByteArray("through the tunnel"));
        QVERIFY(m_rig.waitUntil([&] { return m_rig.hasReport("ON"); }, 20000));
        m_rig.snap("e2e-home-connected");

        // The host's own report follows within its cycle and carries the traffic counter.
        QVERIFY(m_rig.waitUntil(
            [&] {
                for (const auto& headers : m_rig.reports())
                    if (headers.contains("TRAFFIC"))
                        return true;
                return false;
            },
            100000));

        // Another server while connected: back home and connected again, reported "ON" for it.
        QVERIFY(m_rig.click("serverBarArea"));
        QVERIFY(m_rig.waitForScreen("Server"));
        m_rig.snap("e2e-server-list");
        const auto state = m_rig.controlGet("state");
        QString other;
        // Open each group's card in turn and take the first usable server not used yet.
        for (const char* group : {"TEST", "EUROPE", "ASIA", "AMERICA"}) {
            if (!other.isEmpty())
                break;
            const QString header = QStringLiteral("groupHeader_") + group;
            if (!m_rig.ask({{"cmd", "find"}, {"name", header}}).value("found").toBool())
                continue;
            m_rig.click(header);
            QTest::qWait(800);
            for (const auto& server : state.value("servers", nlohmann::ordered_json::array())) {
                const QString id = QString::fromStdString(server.value("id", std::string()));
                if (server.value("type", std::string()) == "vip" || m_rig.hasReport("ON", id))
                    continue;
                if (m_rig.ask({{"cmd", "find"}, {"name", "server_" + id}})
                        .value("visible")
                        .toBool()) {
                    other = id;
                    break;
                }
            }
        }
        QVERIFY2(!other.isEmpty(), "no second server to pick");
        QVERIFY(m_rig.click("server_" + other));
        QVERIFY(m_rig.waitUntil([&] { return m_rig.current().startsWith("Home"); }, 10000));
        QVERIFY(m_rig.waitUntil([&] { return m_rig.hasReport("ON", other); }, 30000));
        QVERIFY(m_rig.waitUntil([&] { return m_rig.homeConnected(); }, 30000));
        QVERIFY(m_rig.waitUntil(
            [&] { return m_rig.fetchThroughSocks(page.port()) == "through the tunnel"; }, 20000));

        // Disconnect.
        QVERIFY(m_rig.power(false));
        if (!m_rig.waitUntil([&] { return m_rig.hasReport("OFF"); }, 20000)) {
            // What the service did receive, and the program's own account of the stop.
            for (const auto& headers : m_rig.reports())
                qWarning() << "report" << headers;
            qWarning().noquote() << m_rig.tovrenLog().right(6000);
            qWarning() << "stack" << m_rig.ask({{"cmd", "stack"}});
            for (const char* property : {"connected", "screenState"})
                qWarning() << property
                           << m_rig.ask({{"cmd", "get"}, {"name", "Home"}, {"property", property}});
            QFAIL("no OFF report after the disconnect");
        }
    }

    // The service says the account is inactive: the host stops the cores.
    void inactiveAnswerStopsTheCores() {
        QVERIFY(m_rig.tovrenRunning());
        QTest::qWait(2000);  // taps on the power button within 1.5 s of the last one are ignored
        QVERIFY2(m_rig.power(true), qPrintable(QJsonDocument(m_rig.dialog()).toJson()));
        m_rig.control("serverstatus", {{"answer", "inactive"}});
        QVERIFY(m_rig.waitUntil(
            [&] { return loopback::childPids(m_rig.tovren().processId()).isEmpty(); }, 100000));
        m_rig.control("serverstatus", {{"answer", "auto"}});
    }

    // The service is gone at start: a signed-in user still reaches home on the stored document.
    void serviceDownAtStartUsesTheStoredDocument() {
        m_rig.stopTovren();
        const QString stopped = m_rig.baseUrl();
        m_rig.stopService();
        QVERIFY(m_rig.startTovren(stopped + "index/url"));
        QVERIFY2(m_rig.waitForScreen("Home", 40000), qPrintable(m_rig.tovrenLog().right(2000)));
        m_rig.snap("e2e-home-offline");
    }

    // Sign-out through the menu's exit ends the program; the next start, with the service back,
    // is a first start: the language screen.
    void exitThroughTheMenuForgetsEverything() {
        QVERIFY(m_rig.click("menuButton"));
        QVERIFY(m_rig.waitForScreen("Menu"));
        m_rig.snap("e2e-menu");
        QVERIFY(m_rig.click("entry_Exit"));
        QVERIFY2(m_rig.click("exitConfirm"),
                 qPrintable(
                     QJsonDocument(m_rig.ask({{"cmd", "find"}, {"name", "entry_Exit"}})).toJson()));
        QVERIFY(m_rig.waitUntil([&] { return !m_rig.tovrenRunning(); }, 10000));
        QVERIFY2(m_rig.restartService(), qPrintable(m_rig.error()));
        QVERIFY(m_rig.startTovren());
        QVERIFY2(m_rig.waitForScreen("SelectLang", 30000),
                 qPrintable(m_rig.current() + "\n" + m_rig.tovrenLog().right(2000)));
        QVERIFY(!m_rig.ask({{"cmd", "pref"}, {"key", "SELECTEDLANG"}}).value("present").toBool());
        QCOMPARE(m_rig.ask({{"cmd", "pref"}, {"key", "URL"}}).value("value").toString(),
                 m_rig.baseUrl());
    }
};

QTEST_MAIN(E2eJourney)
#include "tst_e2e_journey.moc"

// The power button against the development service and the real host side: the host's channel
// handler with libtundra running Debian's v2ray (no tunnel device: TUNDRA_TUN=off), the tray icon,
// and the development service's exit servers. Everything stays on 127.0.0.1.

#include <QStandardPaths>
#include <QtTest>

#include "app_fixture.h"
#include "bridge_wiring.h"
#include "connection/screens/home_state.h"
#include "connection/server_manager.h"
#include "devservice_fixture.h"
#include "loopback.h"
#include "shell/config_document.h"
#include "tray_icon.h"

using Json = nlohmann::ordered_json;

// Taps the home screen's power button through HomeState::vpn() and checks the result from several
// sides: the tray, the stored preferences, the SOCKS port and the reports that the service
// received. initTestCase starts one service and picks one SOCKS port for the whole run, while each
// test builds its own fixture, tray and bridge. The tests share that port, so the connecting test
// waits for it to close before it ends, and the no-network test can then take an open port as a
// failure.
class HomeConnectTest : public QObject {
    Q_OBJECT

    TestTls m_tls;
    std::unique_ptr<DevServiceProcess> m_service;
    quint16 m_socks = 0;

    QByteArray fetchThroughSocks(quint16 pagePort) {
        return loopback::fetchThroughSocks(m_socks, pagePort, 10);
    }

private slots:
    void initTestCase() {
        // A skip here skips the test functions as well, so none of them meets a null m_service.
        if (QStandardPaths::findExecutable("v2ray").isEmpty())
            QSKIP("v2ray is not installed");
        QVERIFY2(m_tls.ok(), qPrintable(m_tls.error()));
        m_socks = loopback::freePort();
        m_service = std::make_unique<DevServiceProcess>(m_tls);
        QVERIFY2(m_service->start({.exitServers = 2,
                                   .controls = true,
                                   .extraArguments = {"--socks-port", QString::number(m_socks)}}),
                 qPrintable(m_service->error()));
        // The bridge runs inside this test process, so the variable has to be in this process's
        // own environment before a test starts a core.
        qputenv("TUNDRA_TUN", "off");
    }

    void powerButtonConnectsAndDisconnectsThroughTheCore() {
        AppFixture f({.caCertificates = {m_tls.ca()}, .realDelays = true});
        // Must be stored before open(), whose refresh fetches from this address.
        f.store->setString(pref::kUrl, m_service->baseUrl().toStdString());
        TrayIcon tray(QStringLiteral(TOVREN_ICON_FOLDER));
        // Takes the bridge channel over from the fixture's recording host.
        BridgeWiring host(f.messenger, tray, {"Tovren", "--ca-file", m_tls.caFile().toStdString()});

        auto* home = new HomeState(f.services(), {});
        // Declared after the fixture, tray and bridge, so the screen is destroyed before them.
        std::unique_ptr<HomeState> owner(home);
        home->open();
        // The opening refresh fetches and stores the document.
        QTRY_VERIFY_WITH_TIMEOUT(configdoc::read(*f.store).has_value(), 20000);
        const Json doc = *configdoc::read(*f.store);
        std::string freeId;
        // Takes the first free server with a configuration. One without an id leaves freeId empty,
        // so the search goes on to the next.
        for (const Json& s : doc["SERVERS"])
            if (configdoc::text(s, "type") == "free" && !configdoc::text(s, "config").empty() &&
                freeId.empty())
                freeId = servers::idOf(s).value_or("");
        QVERIFY(!freeId.empty());
        f.store->setString(pref::kCustomSelectedServer, freeId);
        // Clears earlier reports, so the ON and OFF found below come from these taps.
        control(m_tls, m_service->baseUrl(), "reports/clear", Json::object());

        loopback::PageServer page("through the home screen");
        home->vpn();
        QTRY_VERIFY_WITH_TIMEOUT(tray.isActive(), 10000);
        QCOMPARE(tray.toolTip(), QStringLiteral("Tovren (Runing)"));
        QCOMPARE(f.store->getString(pref::kConnectedServerId).value_or(""), freeId);

        // A second tap inside the guard changes nothing.
        home->vpn();
        // Gives a wrongly accepted tap time to switch the tray off before the check.
        QTest::qWait(200);
        QVERIFY(tray.isActive());
        QVERIFY(!home->ready());

        QTRY_VERIFY_WITH_TIMEOUT(loopback::accepts(m_socks), 15000);
        QCOMPARE(fetchThroughSocks(page.port()), QByteArray("through the home screen"));
        QCOMPARE(page.served, 1);
        // Once the core runs, a re-read shows the connection with the server's name.
        home->getConfigs();
        QTRY_VERIFY(home->isConnected());
        QCOMPARE(home->serverLabel().toStdString(), f.store->getString(pref::kConnectedServerName));
        const QString on = "ON " + QString::fromStdString(freeId);
        QTRY_VERIFY_WITH_TIMEOUT(uiStatusReports(m_tls, m_service->baseUrl()).contains(on), 15000);

        // A tap before ready() would be ignored like the second one above, and the disconnect
        // would never begin.
        QTRY_VERIFY_WITH_TIMEOUT(home->ready(), 5000);
        home->vpn();
        QTRY_VERIFY_WITH_TIMEOUT(!tray.isActive(), 10000);
        QCOMPARE(tray.toolTip(), QStringLiteral("Tovren"));
        // The tray can go inactive before the core has let go of its port, so the port gets its
        // own wait.
        QTRY_VERIFY_WITH_TIMEOUT(!loopback::accepts(m_socks), 15000);
        const QString off = "OFF " + QString::fromStdString(freeId);
        QTRY_VERIFY_WITH_TIMEOUT(uiStatusReports(m_tls, m_service->baseUrl()).contains(off), 15000);
        QVERIFY(!f.store->contains(pref::kConnectedServerId));
        QVERIFY(!home->isConnected());
    }

    void noNetworkStoresAndStartsNothing() {
        AppFixture f({.caCertificates = {m_tls.ca()}, .realDelays = true});
        f.store->setString(pref::kUrl, m_service->baseUrl().toStdString());
        TrayIcon tray(QStringLiteral(TOVREN_ICON_FOLDER));
        BridgeWiring host(f.messenger, tray, {"Tovren", "--ca-file", m_tls.caFile().toStdString()});
        auto* home = new HomeState(f.services(), {});
        std::unique_ptr<HomeState> owner(home);
        home->open();
        QTRY_VERIFY_WITH_TIMEOUT(configdoc::read(*f.store).has_value(), 20000);
        // Switched off only once the document is stored, so the missing network is what stops the
        // tap, not a missing server list.
        f.platform.network = false;
        home->vpn();
        QTRY_VERIFY(f.dialogs.isOpen());
        QCOMPARE(f.dialogs.message(), f.localization.translate("NoInternetErr"));
        // That nothing happens can't be polled for, so a mistaken start gets half a second to show
        // itself.
        QTest::qWait(500);
        QVERIFY(!tray.isActive());
        QVERIFY(!f.store->contains(pref::kConnectedServerId));
        QVERIFY(!loopback::accepts(m_socks));
    }
};

QTEST_MAIN(HomeConnectTest)
#include "tst_home_connect.moc"

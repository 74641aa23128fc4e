// Picking a server on the list while connected, through the real home screen and the real host
// side: the bridge handler and core control over libtundra with v2ray (no tunnel engine), exit
// servers of the development service, everything on 127.0.0.1.

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <iostream>

#include "app_fixture.h"
#include "bridge_contract.h"
#include "bridge_handler.h"
#include "connection/browse/browse_screens.h"
#include "connection/browse/server_state.h"
#include "connection/screens/connection_screens.h"
#include "connection_settings.h"
#include "core_control.h"
#include "core_library.h"
#include "devservice_fixture.h"
#include "loopback.h"
#include "run_task.h"
#include "shell/config_document.h"
#include "shell/text_codec.h"

using Json = nlohmann::ordered_json;

namespace {

// Stores the entry as the connected server, as the connect flow does.
void recordConnected(PreferenceStore& store, const Json& entry) {
    store.setString(pref::kConnectedServerId, configdoc::anyAsText(entry, "id"));
    store.setString(pref::kConnectedServerName, configdoc::text(entry, "name"));
    store.setString(pref::kConnectedServerIcon, configdoc::text(entry, "icon"));
    store.setString(pref::kConnectedServerConfig, configdoc::text(entry, "config"));
    store.setString(pref::kConnectedServerCore, configdoc::text(entry, "core"));
}

// The exit server port a core configuration points at (0 when none).
int exitPort(const std::string& configBase64) {
    const Json config =
        Json::parse(textcodec::base64Decode(configBase64).value_or(""), nullptr, false);
    if (!config.is_object() || !config.contains("outbounds"))
        return 0;
    for (const auto& out : config["outbounds"])
        if (out.value("protocol", "") == "vmess")
            return out["settings"]["vnext"][0].value("port", 0);
    return 0;
}

}  // namespace

class ServerReconnectTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TUNDRA_TUN", "off"); }

    void pickWhileConnectedMovesTheCoreAndAutomaticDoesNot() {
        TestTls tls;
        DevServiceProcess dev(tls);
        const quint16 socksPort = loopback::freePort();
        QVERIFY2(dev.start({.exitServers = 2,
                            .extraArguments = {"--socks-port", QString::number(socksPort)}}),
                 qPrintable(dev.error()));

        AppFixture app({.caCertificates = {tls.ca()}, .realDelays = true});
        // The real host side on the bridge channel in place of the recording host.
        ConnectionSettings settings;
        TundraLibrary library;
        std::vector<std::string> warnings;
        CoreControl core(
            library, settings,
            [&warnings](const std::string& message, const std::string&) {
                warnings.push_back(message);
            },
            std::cout);
        viewhost::MethodChannel channel(app.messenger, bridge::kChannelName);
        BridgeHandler handler(settings, core,
                              {[](bool) {}, [] { return std::string(36, 'A'); },
                               [&app] { return app.host.cacheDir; }});
        handler.attach(channel);

        ConnectionServices services = app.services();
        registerBrowseScreens(services);
        registerConnectionScreens(services);

        app.store->setString(pref::kUrl, dev.baseUrl().toStdString());
        const ServiceReply document =
            runTask(app.service->send(ServiceRequest{.path = "api"}), 30000);
        QVERIFY2(document.ok(), document.error.c_str());
        configdoc::write(*app.store, document.text);

        // The anonymous device may use the free servers 1, 2 and 7; pick two on different exits.
        Json byId;
        for (const auto& entry : document.body["SERVERS"])
            byId[configdoc::anyAsText(entry, "id")] = entry;
        const int port2 = exitPort(byId["2"].value("config", ""));
        const int port7 = exitPort(byId["7"].value("config", ""));
        QVERIFY(port2 > 0 && port7 > 0);
        QVERIFY2(port2 != port7, "the two servers share an exit server");

        // Connected to server 2, as the home screen leaves it.
        recordConnected(*app.store, byId["2"]);
        QVERIFY(runTask(app.vpn->sTART(QPointer<QObject>(&app.navigator)), 30000));
        QTRY_VERIFY_WITH_TIMEOUT(loopback::accepts(socksPort), 15000);
        QCOMPARE(settings.snapshot().SERVERID, std::string("2"));

        QVERIFY(app.navigator.openOnTop("Server"));
        auto* list = qobject_cast<ServerState*>(app.navigator.currentState());
        list->getConfigs();
        QElapsedTimer clock;
        clock.start();
        runTask(list->setCustomSelectedServer("7"), 30000);
        // A coarse timer may fire up to 5 % early.
        QVERIFY2(clock.elapsed() >= 475, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(app.delays.front(), qint64(500));
        QCOMPARE(app.navigator.stack(), QStringList{"Home"});
        QCOMPARE(app.navigator.currentArguments().value("reason"), "Server");

        // The home screen stops the core and, 1.5 seconds later, starts the new choice.
        QTRY_COMPARE_WITH_TIMEOUT(settings.snapshot().SERVERID, std::string("7"), 20000);
        const ConnectionValues now = settings.snapshot();
        QCOMPARE(now.SERVERID, std::string("7"));
        QCOMPARE(exitPort(now.SERVERCONFIG), port7);
        QTRY_VERIFY_WITH_TIMEOUT(loopback::accepts(socksPort), 15000);
        loopback::PageServer page("through the new exit");
        QProcess curl;
        curl.start("curl", {"-sS", "--max-time", "10", "--socks5-hostname",
                            QStringLiteral("127.0.0.1:%1").arg(socksPort),
                            QStringLiteral("http://127.0.0.1:%1/").arg(page.port())});
        QVERIFY(curl.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(curl.state(), QProcess::NotRunning, 15000);
        QCOMPARE(curl.readAllStandardOutput(), QByteArray("through the new exit"));
        QVERIFY(warnings.empty());

        // Automatic mode while connected: home again, but the connection stays where it is.
        QTest::qWait(2000);  // the home screen's own guard after its connect
        const uint64_t generation = settings.generation();
        QVERIFY(app.navigator.openOnTop("Server"));
        list = qobject_cast<ServerState*>(app.navigator.currentState());
        runTask(list->setCustomSelectedServer("0"), 30000);
        QCOMPARE(app.navigator.stack(), QStringList{"Home"});
        QTest::qWait(3000);  // time for a reconnect, would one wrongly start
        QCOMPARE(settings.generation(), generation);
        QCOMPARE(settings.snapshot().SERVERID, std::string("7"));
        QVERIFY(core.isRunning());

        QVERIFY(runTask(app.vpn->sTOP(), 30000));
        QTRY_VERIFY_WITH_TIMEOUT(!loopback::accepts(socksPort), 15000);
    }
};

QTEST_MAIN(ServerReconnectTest)
#include "tst_server_reconnect.moc"

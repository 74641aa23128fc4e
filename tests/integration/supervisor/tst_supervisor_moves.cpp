// Exit servers die under a running connection: the supervisor moves it to a server that answers
// without any user action, or, when none does, ends it and says so. Real v2ray cores through the
// host's channel handler and libtundra (TUNDRA_TUN=off), the development service's exit servers;
// everything stays on 127.0.0.1.

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "app_fixture.h"
#include "bridge_wiring.h"
#include "connection/screens/home_state.h"
#include "connection/server_manager.h"
#include "connection/supervisor/connection_supervisor.h"
#include "devservice_fixture.h"
#include "loopback.h"
#include "run_task.h"
#include "shell/config_document.h"
#include "shell/text_codec.h"
#include "tray_icon.h"
#include "tundra.h"

using Json = nlohmann::ordered_json;

namespace {

// Keeps a copy of everything written to std::cout (where the host writes its "... Result:"
// lines from its workers) and passes it on.
class CoutRecorder : public std::streambuf {
public:
    CoutRecorder() : m_next(std::cout.rdbuf(this)) {}
    std::string text() const {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof())
            return traits_type::not_eof(c);
        const char ch = static_cast<char>(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(m_mutex);
        m_text.append(s, static_cast<size_t>(n));
        return m_next->sputn(s, n);
    }
    int sync() override { return m_next->pubsync(); }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
    std::streambuf* m_next;
};

}  // namespace

class SupervisorMovesTest : public QObject {
    Q_OBJECT

    TestTls m_tls;
    quint16 m_socks = 0;
    // Installed before any host part exists, kept for the program's life (workers may write late).
    CoutRecorder* m_hostOutput = new CoutRecorder;

    // The exit server port a server's configuration leads to.
    static int exitPort(const std::string& configBase64) {
        const Json config = Json::parse(
            QByteArray::fromBase64(QByteArray::fromStdString(configBase64)).toStdString(), nullptr,
            false);
        if (!config.is_object())
            return -1;
        for (const Json& outbound : config.value("outbounds", Json::array()))
            for (const Json& v :
                 outbound.value("settings", Json::object()).value("vnext", Json::array()))
                return v.value("port", -1);
        return -1;
    }

    // Kills the exit servers listening on `port` (every one when port is -1); how many.
    int killExits(const QString& base, int port) {
        int killed = 0;
        const Json state = controlGet(m_tls, base, "state");
        for (const Json& exit : state["exit_servers"])
            if (port == -1 || exit.value("port", 0) == port) {
                ::kill(pid_t(exit.value("pid", 0)), SIGKILL);
                ++killed;
            }
        return killed;
    }

    QByteArray fetchThroughSocks(quint16 pagePort) {
        return loopback::fetchThroughSocks(m_socks, pagePort, 5);
    }

    struct World {
        std::unique_ptr<DevServiceProcess> service;
        std::unique_ptr<AppFixture> f;
        std::unique_ptr<TrayIcon> tray;
        std::unique_ptr<BridgeWiring> host;
        std::unique_ptr<ConnectionSupervisor> supervisor;
        std::unique_ptr<HomeState> home;
        std::unique_ptr<loopback::PageServer> page;
    };

    // The service with its exit servers, the host side, the supervisor and the home screen,
    // connected through the power button; `world.f` is null when something failed (QVERIFY
    // has then said what).
    // Worlds stay until the program ends: the host's status reporter of a connection sleeps on a
    // worker of its own for a minute and then reads the host's parts.
    std::vector<std::unique_ptr<World>> m_worlds;

    // A world connected through the power button, its connection seen running by the
    // supervisor; null when that failed (a QVERIFY has said why).
    World* connectedWorld() {
        m_worlds.push_back(std::make_unique<World>());
        connect(*m_worlds.back());
        if (QTest::currentTestFailed())
            return nullptr;
        QTest::qWait(3000);
        return m_worlds.back().get();
    }

    // The core stopped as the host stops it when the service answers "inactive" to its report:
    // through the core library, leaving the tray and the connection settings as they are.
    static void stopCoreAsTheHostDoes() {
        StopXray();
        StopTun2Socks();
    }

    void connect(World& w) {
        w.service = std::make_unique<DevServiceProcess>(m_tls);
        QVERIFY2(w.service->start({.exitServers = 2,
                                   .controls = true,
                                   .extraArguments = {"--socks-port", QString::number(m_socks)}}),
                 qPrintable(w.service->error()));
        w.f = std::make_unique<AppFixture>(
            AppFixture::Options{.caCertificates = {m_tls.ca()}, .realDelays = true});
        AppFixture& f = *w.f;
        f.store->setString(pref::kUrl, w.service->baseUrl().toStdString());
        w.tray = std::make_unique<TrayIcon>(QStringLiteral(TOVREN_ICON_FOLDER));
        w.host = std::make_unique<BridgeWiring>(
            f.messenger, *w.tray,
            std::vector<std::string>{"Tovren", "--ca-file", m_tls.caFile().toStdString()});
        ConnectionServices services = f.services();
        // The fixture's clock stands still under real waits; the supervisor's times are real.
        services.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
        w.supervisor = std::make_unique<ConnectionSupervisor>(
            services, ConnectionSupervisor::Options{.watchNetwork = false});
        services.supervisor = w.supervisor.get();
        w.home = std::make_unique<HomeState>(services, QString());
        w.supervisor->start();
        w.home->open();
        QTRY_VERIFY_WITH_TIMEOUT(configdoc::read(*f.store).has_value(), 20000);

        w.page = std::make_unique<loopback::PageServer>("through the core");
        w.home->vpn();
        QTRY_VERIFY_WITH_TIMEOUT(w.tray->isActive(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(loopback::accepts(m_socks), 15000);
        QCOMPARE(fetchThroughSocks(w.page->port()), QByteArray("through the core"));
        QTRY_VERIFY_WITH_TIMEOUT(uiStatusReports(m_tls, w.service->baseUrl())
                                     .contains("ON " + QString::fromStdString(*f.store->getString(
                                                           pref::kConnectedServerId))),
                                 15000);
    }

private slots:
    // The core library is one per process: the connection of a test ends with it, and its
    // supervisor and screen go, so that the next test starts disconnected.
    void cleanup() {
        if (m_worlds.empty() || !m_worlds.back()->f)
            return;
        World& w = *m_worlds.back();
        w.supervisor.reset();
        w.home.reset();
        runTask(w.f->services().vpn.sTOP());
        QTRY_VERIFY_WITH_TIMEOUT(!loopback::accepts(m_socks), 10000);
    }

    void initTestCase() {
        if (QStandardPaths::findExecutable("v2ray").isEmpty())
            QSKIP("v2ray is not installed");
        if (QStandardPaths::findExecutable("curl").isEmpty())
            QSKIP("curl is not installed");
        QVERIFY2(m_tls.ok(), qPrintable(m_tls.error()));
        m_socks = loopback::freePort();
        qputenv("TUNDRA_TUN", "off");
    }

    // One connection, two exit servers: the first to die is left for a server on the other; when
    // that one dies too, nothing answers any more.
    void exitServersDyingUnderTheConnection() {
        World* world = connectedWorld();
        if (!world)
            return;
        World& w = *world;
        AppFixture& f = *w.f;
        const QString base = w.service->baseUrl();
        const std::string oldId = *f.store->getString(pref::kConnectedServerId);
        const QString oldName =
            QString::fromStdString(*f.store->getString(pref::kConnectedServerName));
        const int port = exitPort(*f.store->getString(pref::kConnectedServerConfig));
        QVERIFY(port > 0);
        QCOMPARE(killExits(base, port), 1);
        QElapsedTimer clock;
        clock.start();
        const size_t outputBefore = m_hostOutput->text().size();

        // Traffic flows again, through a server on the exit that is still there.
        bool flows = false;
        while (!flows && clock.elapsed() < 45000) {
            QTest::qWait(500);
            const std::string id = f.store->getString(pref::kConnectedServerId).value_or("");
            if (!id.empty() && id != oldId &&
                exitPort(f.store->getString(pref::kConnectedServerConfig).value_or("")) != port)
                flows = fetchThroughSocks(w.page->port()) == "through the core";
        }
        qInfo("traffic flowed through another server %lld ms after its exit server was killed",
              clock.elapsed());
        QVERIFY2(flows, "no traffic through another server within 45 s");
        const QString newId = QString::fromStdString(*f.store->getString(pref::kConnectedServerId));
        QVERIFY(w.supervisor->leftOut().contains(oldId));

        const QString off = "OFF " + QString::fromStdString(oldId);
        QTRY_VERIFY_WITH_TIMEOUT(uiStatusReports(m_tls, base).contains(off), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(uiStatusReports(m_tls, base).contains("ON " + newId), 15000);
        QStringList reports = uiStatusReports(m_tls, base);
        QVERIFY(reports.lastIndexOf(off) < reports.lastIndexOf("ON " + newId));

        // Home and the tray follow: connected, on the new server, with the notice.
        QTRY_VERIFY(w.home->isConnected());
        const QString newName =
            QString::fromStdString(*f.store->getString(pref::kConnectedServerName));
        QTRY_COMPARE(w.home->serverLabel(), newName);
        QCOMPARE(w.home->notice(), f.localization.translate("ServerMoved")
                                       .replace("{from}", oldName)
                                       .replace("{to}", newName));
        QVERIFY(w.tray->isActive());
        QCOMPARE(w.tray->toolTip(), QStringLiteral("Tovren (Runing)"));
        // The move started the next core over the dead one and never stopped the connection: a
        // stop releases the tunnel, which would let the machine's traffic out in clear.
        const std::string duringMove = m_hostOutput->text().substr(outputBefore);
        QVERIFY2(duringMove.find("Xray Start Result: OK") != std::string::npos &&
                     duringMove.find("Stop Result") == std::string::npos,
                 duringMove.c_str());

        // The last exit server goes too.
        const int startsBefore = w.supervisor->startsMade();
        QCOMPARE(killExits(base, -1), 2);
        clock.restart();
        QTRY_VERIFY_WITH_TIMEOUT(!f.store->contains(pref::kConnectedServerId), 60000);
        const int starts = w.supervisor->startsMade() - startsBefore;
        qInfo(
            "gave up %lld ms after the last exit server was killed, after %d starts and %d "
            "probes in all",
            clock.elapsed(), starts, w.supervisor->probesMade());
        QCOMPARE(w.home->notice(), f.localization.translate("NoServerAnswered"));
        QTRY_VERIFY(!w.home->isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(!w.tray->isActive(), 5000);
        QCOMPARE(w.tray->toolTip(), QStringLiteral("Tovren"));
        QTRY_VERIFY_WITH_TIMEOUT(!loopback::accepts(m_socks), 10000);
        // Giving up is the stop that releases everything.
        QTRY_VERIFY(m_hostOutput->text().find("Tun2Socks Stop Result: OK", outputBefore) !=
                    std::string::npos);
        // Three free servers, each tried in at most three rounds.
        QVERIFY2(starts <= 9, qPrintable(QString::number(starts)));
        QTRY_VERIFY_WITH_TIMEOUT(uiStatusReports(m_tls, base).contains("OFF " + newId), 15000);

        // Then it stays quiet: no more starts, no more reports.
        reports = uiStatusReports(m_tls, base);
        QCOMPARE(reports.filter(QRegularExpression("^ON ")).size(), 2);
        QCOMPARE(reports.filter(QRegularExpression("^OFF ")).size(), 2);
        QTest::qWait(15000);
        QCOMPARE(w.supervisor->startsMade() - startsBefore, starts);
        QCOMPARE(uiStatusReports(m_tls, base), reports);
    }

    // The service withdrew the connected server, and the host stopped the core on its answer:
    // the refresh runs at once (the stored document learns of the withdrawal) and the connection
    // goes on elsewhere without any screen event.
    void coreStoppedForAWithdrawnServerRefreshesAndMoves() {
        World* world = connectedWorld();
        if (!world)
            return;
        World& w = *world;
        AppFixture& f = *w.f;
        const QString base = w.service->baseUrl();
        const std::string oldId = *f.store->getString(pref::kConnectedServerId);
        QVERIFY(control(m_tls, base, "server", {{"id", oldId}, {"status", "inactive"}})["ok"] ==
                true);
        stopCoreAsTheHostDoes();
        QElapsedTimer clock;
        clock.start();

        QTRY_VERIFY_WITH_TIMEOUT(
            f.store->getString(pref::kConnectedServerId).value_or(oldId) != oldId, 30000);
        const std::string newId = *f.store->getString(pref::kConnectedServerId);
        const QString on = "ON " + QString::fromStdString(newId);
        QTRY_VERIFY_WITH_TIMEOUT(uiStatusReports(m_tls, base).contains(on), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(fetchThroughSocks(w.page->port()) == "through the core", 15000);
        qInfo("connected again through another server %lld ms after the core was stopped",
              clock.elapsed());
        const std::optional<Json> doc = configdoc::read(*f.store);
        QVERIFY(doc.has_value());
        bool withdrawnStored = false;
        for (const Json& s : (*doc)["SERVERS"])
            if (servers::idOf(s) == oldId)
                withdrawnStored = configdoc::text(s, "status") == "inactive";
        QVERIFY2(withdrawnStored, "the refresh did not run");
        QVERIFY(uiStatusReports(m_tls, base).contains("OFF " + QString::fromStdString(oldId)));
        QVERIFY(w.tray->isActive());
    }

    // The account ended and the host stopped the core on the service's answer: the refresh run
    // at once wipes the account and ends the program, rather than moving to another server.
    void coreStoppedForAnEndedAccountEndsTheProgram() {
        World* world = connectedWorld();
        if (!world)
            return;
        World& w = *world;
        AppFixture& f = *w.f;
        const QString base = w.service->baseUrl();
        QVERIFY(control(m_tls, base, "document", {{"USER", {{"STATUS", "INACTIVE"}}}})["ok"] ==
                true);
        const int startsBefore = w.supervisor->startsMade();
        stopCoreAsTheHostDoes();
        QTRY_VERIFY_WITH_TIMEOUT(f.exitCode.has_value(), 30000);
        QCOMPARE(*f.exitCode, 0);
        QVERIFY(!f.store->contains(pref::kConnectedServerId));
        QVERIFY(!f.store->contains(pref::kUrl));
        QCOMPARE(w.supervisor->startsMade(), startsBefore);
    }

    // The network went away and came back (as Qt's network information reports it): the same
    // server is started again and carries traffic; to the service nothing changed.
    void networkComingBackRestartsTheConnection() {
        World* world = connectedWorld();
        if (!world)
            return;
        World& w = *world;
        AppFixture& f = *w.f;
        const QString base = w.service->baseUrl();
        const std::string id = *f.store->getString(pref::kConnectedServerId);
        const QStringList reports = uiStatusReports(m_tls, base);
        const int startsBefore = w.supervisor->startsMade();
        w.supervisor->networkChanged(false);
        QTest::qWait(4000);
        // Nothing is moved while the network is away.
        QCOMPARE(w.supervisor->startsMade(), startsBefore);
        w.supervisor->networkChanged(true);
        QTRY_COMPARE_WITH_TIMEOUT(w.supervisor->startsMade(), startsBefore + 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(fetchThroughSocks(w.page->port()) == "through the core", 15000);
        QCOMPARE(f.store->getString(pref::kConnectedServerId).value_or(""), id);
        QTest::qWait(3000);
        QCOMPARE(w.supervisor->startsMade(), startsBefore + 1);
        QCOMPARE(uiStatusReports(m_tls, base), reports);
        QVERIFY(w.tray->isActive());
    }
};

QTEST_MAIN(SupervisorMovesTest)
#include "tst_supervisor_moves.moc"

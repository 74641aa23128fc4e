// The three screens as the root view shows them, with the development service's document and
// flag images. With TOVREN_SCREENSHOT_DIR set (and a real display) each view is also saved as a
// picture.

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "app_fixture.h"
#include "connection/browse/location_state.h"
#include "connection/browse/logs_state.h"
#include "connection/browse/server_state.h"
#include "devservice_fixture.h"
#include "module/qml_registration.h"
#include "run_task.h"
#include "shell/config_document.h"

class BrowseViewsTest : public QObject {
    Q_OBJECT

    TestTls m_tls;
    DevServiceProcess m_dev{m_tls};
    std::unique_ptr<AppFixture> m_app;
    QQuickView* m_view = nullptr;
    std::string m_document;

    static QQuickItem* find(QQuickItem* from, const QString& name) {
        if (from->objectName() == name)
            return from;
        for (QQuickItem* child : from->childItems())
            if (QQuickItem* found = find(child, name))
                return found;
        return nullptr;
    }
    QQuickItem* item(const QString& name) { return find(m_view->rootObject(), name); }
    void click(QQuickItem* target, QPointF at = {-1, -1}) {
        if (at.x() < 0)
            at = QPointF(target->width() / 2, target->height() / 2);
        QTest::mouseClick(m_view, Qt::LeftButton, {}, target->mapToScene(at).toPoint());
    }
    void shoot(const char* name) {
        const QString dir = qEnvironmentVariable("TOVREN_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(900);  // transitions and slides settle
        QVERIFY(m_view->grabWindow().save(QDir(dir).filePath(QLatin1String(name))));
    }
    template <typename State>
    State* open(const char* name) {
        if (!m_app->navigator.replaceAll(name))
            return nullptr;
        const bool settled = QTest::qWaitFor(
            [this] { return !item("navigatorStack")->property("busy").toBool(); }, 5000);
        if (!settled)
            return nullptr;
        return qobject_cast<State*>(m_app->navigator.currentState());
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_dev.start({}), qPrintable(m_dev.error()));
        m_app = std::make_unique<AppFixture>(
            AppFixture::Options{.caCertificates = {m_tls.ca()}, .realDelays = true});
        const QString assets = qEnvironmentVariable("TOVREN_SOURCE_DIR") + "/assets";
        registerFonts(assets + "/fonts");

        m_app->store->setString(pref::kUrl, m_dev.baseUrl().toStdString());
        const ServiceReply doc =
            runTask(m_app->service->send(ServiceRequest{.path = "api"}), 30000);
        QVERIFY2(doc.ok(), doc.error.c_str());
        m_document = doc.text;
        configdoc::write(*m_app->store, m_document);
        // One latency of each kind.
        m_app->store->setScrambled(
            pref::kPingList,
            "[{\"id\":\"4\",\"ping\":120},{\"id\":\"7\",\"ping\":650},{\"id\":\"5\",\"ping\":950},"
            "{\"id\":\"6\",\"ping\":-1},{\"id\":\"3\",\"ping\":0}]");

        m_view = new QQuickView;
        registerApp(*m_view->engine(), m_app->services(), assets);
        m_app->navigator.registerScreen("Home", QUrl("qrc:/none.qml"),
                                        [](const QVariantMap&) { return new QObject; });
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->resize(360, 600);
        m_view->setSource(QUrl(kRootView));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
    }
    void cleanupTestCase() {
        m_app->navigator.clear();
        delete m_view;
        m_app.reset();
    }

    void serverListShowsGroupsBadgesAndFlags() {
        ServerState* state = open<ServerState>("Server");
        QVERIFY(state);
        QTRY_VERIFY(item("autoRow") && item("autoRow")->isVisible());
        QVERIFY(!item("emptyView")->isVisible());
        QVERIFY(state->autoSelected());
        QVERIFY(item("group_EUROPE"));
        QVERIFY(!item("group_AUTO"));  // the automatic row stands for it

        // The opening refresh re-reads the list once more; its cards are laid out anew.
        QTest::qWait(1000);
        click(item("groupHeader_EUROPE"));
        QCOMPARE(state->openGroup(), QStringLiteral("EUROPE"));
        QTRY_VERIFY(item("server_7"));
        QCOMPARE(find(item("ping_4"), "ping_4")->isVisible(), true);
        click(item("groupHeader_ASIA"));
        QTRY_VERIFY(item("server_5"));
        QVERIFY(!item("server_7"));  // one group open at a time
        click(item("groupHeader_EUROPE"));
        QTRY_VERIFY(item("server_7"));

        // Server 7 is free and usable; server 4 is for subscribers and has no configuration.
        click(item("server_4"));
        QTest::qWait(100);
        QVERIFY(state->autoSelected());
        click(item("server_7"));
        QTRY_COMPARE(state->chosenId(), QStringLiteral("7"));
        QTRY_COMPARE(item("server_7")->property("color").value<QColor>(), QColor("#6C63FF"));

        // The flags arrive from the service and replace the placeholder.
        QTRY_VERIFY_WITH_TIMEOUT(state->flagRevision() > 0, 10000);
        QTRY_VERIFY(state->flagSource("se.png") != state->flagSource("no-such-flag.png"));
        shoot("server-list.png");

        click(item("guideButton"));
        QTRY_VERIFY(item("guideDialog")->isVisible());
        shoot("server-guide.png");
        click(item("guideBarrier"), QPointF(10, 10));
        QTRY_VERIFY(!item("guideDialog")->isVisible());
    }

    void onlyTheAutomaticKeyShowsTheEmptyView() {
        configdoc::write(*m_app->store, "{\"USER\":{\"TEST_TIME\":\"0\"},\"SERVERS\":[]}");
        open<ServerState>("Server");
        QTRY_VERIFY(item("emptyView") && item("emptyView")->isVisible());
        QVERIFY(!item("serverList")->isVisible());
        configdoc::write(*m_app->store, m_document);
    }

    void logLinesCopyWithANotice() {
        m_app->host.running = true;
        m_app->store->setBool(pref::kLogStatus, true);
        QFile log(QString::fromStdString(m_app->host.cacheDir) + "/CoreLog.log");
        QVERIFY(log.open(QIODevice::WriteOnly));
        for (int i = 1; i <= 40; ++i)
            log.write(QStringLiteral("2026/12/15 07:%1:00 [Info] accepted tcp:192.0.2.%2:443 "
                                     "[socks-in -> proxy]\n")
                          .arg(i % 60, 2, 10, QLatin1Char('0'))
                          .arg(i)
                          .toUtf8());
        log.close();
        LogsState* state = open<LogsState>("Logs");
        QTRY_COMPARE(state->lines().size(), 40);
        QTRY_VERIFY(item("logLines")->property("atYEnd").toBool());  // newest line in view
        QTRY_VERIFY(item("logLine_39"));
        click(item("logLine_39"));
        QTRY_COMPARE(m_app->platform.copied.size(), 1);
        QVERIFY(m_app->platform.copied.first().contains("192.0.2.40"));
        QTRY_VERIFY(item("copiedNotice")->isVisible());
        shoot("logs.png");
        m_app->host.running = false;
    }

    void locationShowsTheServicesAnswer() {
        LocationState* state = open<LocationState>("Location");
        QVERIFY(item("loadingDots"));
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 10000);
        QTRY_VERIFY(item("ipText")->isVisible());
        QCOMPARE(item("value_country")->property("text").toString(),
                 QStringLiteral("Local network"));
        QVERIFY(!m_app->dialogs.isOpen());
        shoot("location.png");
    }
};

QTEST_MAIN(BrowseViewsTest)
#include "tst_browse_views.moc"

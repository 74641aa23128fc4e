// The three screens as the root view shows them, with the development service's document and
// flag images. With TOVREN_SCREENS_DIR set (and a real display) each view is also saved as a
// picture.

#include <QFile>
#include <QQuickItem>
#include <QTest>

#include "app_fixture.h"
#include "connection/browse/location_state.h"
#include "connection/browse/logs_state.h"
#include "connection/browse/server_state.h"
#include "devservice_fixture.h"
#include "run_task.h"
#include "shell/config_document.h"
#include "view_rig.h"

// Runs the screens in a loaded root view, clicking items found by name and checking both the items
// and the state behind them. The development service, the application fixture and the view rig are
// created once and shared by the tests. Setup starts the service, fetches its document, stores it
// with a set of latencies and then loads the view. Because the store and host carry over from test
// to test, a test that replaces the document or sets the host running puts that back at its end.
class BrowseViewsTest : public QObject {
    Q_OBJECT

    TestTls m_tls;
    // Built from m_tls, so it has to be declared after it. Members are destroyed in reverse order,
    // which also lets the service go before the TLS data.
    DevServiceProcess m_dev{m_tls};
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<ViewRig> m_rig;
    std::string m_document;

    QQuickItem* item(const QString& name) { return m_rig->item(name); }
    template <typename State>
    State* open(const char* name) {
        // Null means either that the rig could not open the screen or that its state is of another
        // type.
        return m_rig->open(name) ? qobject_cast<State*>(m_app->navigator.currentState()) : nullptr;
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_dev.start({}), qPrintable(m_dev.error()));
        // The application is given the test certificate authority so that its TLS connections to
        // the development service can be verified.
        m_app = std::make_unique<AppFixture>(
            AppFixture::Options{.caCertificates = {m_tls.ca()}, .realDelays = true});
        // The service address has to be stored before the request below, which names just the path
        // "api".
        m_app->store->setString(pref::kUrl, m_dev.baseUrl().toStdString());
        const ServiceReply doc =
            runTask(m_app->service->send(ServiceRequest{.path = "api"}), 30000);
        QVERIFY2(doc.ok(), doc.error.c_str());
        // The text is kept so that a test which overwrites the stored document can put the same
        // one back.
        m_document = doc.text;
        configdoc::write(*m_app->store, m_document);
        // One latency of each kind.
        m_app->store->setScrambled(
            pref::kPingList,
            "[{\"id\":\"4\",\"ping\":120},{\"id\":\"7\",\"ping\":650},{\"id\":\"5\",\"ping\":950},"
            "{\"id\":\"6\",\"ping\":-1},{\"id\":\"3\",\"ping\":0}]");

        m_rig = std::make_unique<ViewRig>(*m_app);
        QVERIFY2(m_rig->load(), qPrintable(m_rig->error()));
        // Gives navigation to Home a target with an empty state, so the real home screen is not
        // needed here.
        m_app->navigator.registerScreen("Home", QUrl("qrc:/none.qml"),
                                        [](const QVariantMap&) { return new QObject; });
    }
    void cleanupTestCase() {
        // The rig was built on a reference to the application, so it must be destroyed first.
        m_rig.reset();
        m_app.reset();
    }

    void serverListShowsGroupsBadgesAndFlags() {
        ServerState* state = open<ServerState>("Server");
        QVERIFY(state);
        // The lookup can give null until the view has created the row, so the pointer is tested
        // before its visibility on every poll.
        QTRY_VERIFY(item("autoRow") && item("autoRow")->isVisible());
        QVERIFY(!item("emptyView")->isVisible());
        QVERIFY(state->autoSelected());
        QVERIFY(item("group_EUROPE"));
        QVERIFY(!item("group_AUTO"));  // the automatic row stands for it

        // The opening refresh re-reads the list once more; its cards are laid out anew.
        QTest::qWait(1000);
        // Items are looked up again for each click instead of being kept in variables, since a new
        // layout can replace the cards and leave an old pointer dangling.
        QVERIFY(m_rig->click(item("groupHeader_EUROPE")));
        QCOMPARE(state->openGroup(), QStringLiteral("EUROPE"));
        QTRY_VERIFY(item("server_7"));
        QCOMPARE(item("ping_4")->isVisible(), true);
        QVERIFY(m_rig->click(item("groupHeader_ASIA")));
        QTRY_VERIFY(item("server_5"));
        // The card must be gone from the scene and not merely hidden. EUROPE is then reopened
        // because the clicks that follow need its cards.
        QVERIFY(!item("server_7"));  // one group open at a time
        QVERIFY(m_rig->click(item("groupHeader_EUROPE")));
        QTRY_VERIFY(item("server_7"));

        // Server 7 is free and usable; server 4 is for subscribers and has no configuration.
        QVERIFY(m_rig->click(item("server_4")));
        // The click on server 4 should change nothing, so there is no change to poll for. The
        // pause gives a wrong selection time to appear.
        QTest::qWait(100);
        QVERIFY(state->autoSelected());
        QVERIFY(m_rig->click(item("server_7")));
        QTRY_COMPARE(state->chosenId(), QStringLiteral("7"));
        // The chosen card is recognised by its fill colour, which shows that the state's choice
        // has reached the view.
        QTRY_COMPARE(item("server_7")->property("color").value<QColor>(), QColor("#6C63FF"));

        // The flags arrive from the service and replace the placeholder.
        QTRY_VERIFY_WITH_TIMEOUT(state->flagRevision() > 0, 10000);
        // A raised revision does not say which flag arrived. Comparing with the source of a name
        // that does not exist, which yields the placeholder, waits for this particular image.
        QTRY_VERIFY(state->flagSource("se.png") != state->flagSource("no-such-flag.png"));
        m_rig->picture("server-list", 900);

        QVERIFY(m_rig->click(item("guideButton")));
        QTRY_VERIFY(item("guideDialog")->isVisible());
        m_rig->picture("server-guide", 900);
        // The click goes near the barrier's corner so that it lands beside the dialog and not on
        // it.
        QVERIFY(m_rig->click(item("guideBarrier"), QPointF(10, 10)));
        QTRY_VERIFY(!item("guideDialog")->isVisible());
    }

    void onlyTheAutomaticKeyShowsTheEmptyView() {
        // With an empty server list there is nothing but the automatic entry to offer, so the
        // empty view must take the list's place.
        configdoc::write(*m_app->store, "{\"USER\":{\"TEST_TIME\":\"0\"},\"SERVERS\":[]}");
        open<ServerState>("Server");
        QTRY_VERIFY(item("emptyView") && item("emptyView")->isVisible());
        QVERIFY(!item("serverList")->isVisible());
        // Later tests share this store, so the service's document is put back.
        configdoc::write(*m_app->store, m_document);
    }

    void logLinesCopyWithANotice() {
        m_app->host.running = true;
        m_app->store->setBool(pref::kLogStatus, true);
        QFile log(QString::fromStdString(m_app->host.cacheDir) + "/CoreLog.log");
        // Opening with WriteOnly truncates the file, so it holds exactly the 40 lines written
        // below.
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
        QVERIFY(m_rig->click(item("logLine_39")));
        QTRY_COMPARE(m_app->platform.copied.size(), 1);
        QVERIFY(m_app->platform.copied.first().contains("192.0.2.40"));
        QTRY_VERIFY(item("copiedNotice")->isVisible());
        m_rig->picture("logs", 900);
        m_app->host.running = false;
    }

    // A reader who scrolled up keeps the line they read at the top while the log grows, and
    // the list never empties between reads (it used to be emptied and refilled every second,
    // which blinked and threw the reader back to the top).
    void aReaderKeepsThePlaceWhileTheLogGrows() {
        m_app->host.running = true;
        m_app->store->setBool(pref::kLogStatus, true);
        const QString path = QString::fromStdString(m_app->host.cacheDir) + "/CoreLog.log";
        // The file is closed when the lambda returns, so the new lines are written out before the
        // test goes on to wait for them.
        const auto append = [&](int from, int to) {
            QFile log(path);
            QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Append));
            for (int i = from; i <= to; ++i)
                log.write(QStringLiteral("line %1 of the core's log\n").arg(i).toUtf8());
        };
        // The other log test writes to the same path, and appending would keep its lines in front
        // of these.
        QFile::remove(path);
        append(1, 120);
        LogsState* state = open<LogsState>("Logs");
        QTRY_COMPARE(state->lines().size(), 100);
        QVector<qsizetype> sizes;
        // Records the size at every change. A list that was emptied and refilled would leave a 0
        // here even if the final content looked right.
        connect(state, &LogsState::linesChanged, this, [&] { sizes << state->lines().size(); });

        QQuickItem* list = item("logLines");
        // The view must have settled at the bottom first, or its own scrolling could undo the
        // position set next.
        QTRY_VERIFY(list->property("atYEnd").toBool());
        // The reader scrolls up to line 61 (row 40 of lines 21..120).
        list->setProperty("atEnd", false);
        QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 40),
                                          Q_ARG(int, 0 /* ListView.Beginning */)));
        // Asks the list which row lies one pixel below the top of the visible area, so a position
        // exactly on a row's border still hits that row. No row there, or one past the end, gives
        // an empty string and lets the caller's poll continue.
        const auto topLine = [&] {
            int row = -1;
            QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, 10),
                                      Q_ARG(qreal, list->property("contentY").toReal() + 1));
            return row >= 0 && row < state->lines().size() ? state->lines().at(row) : QString();
        };
        QTRY_COMPARE(topLine(), QStringLiteral("line 61 of the core's log"));

        append(121, 130);
        m_app->now += 1000;
        QTRY_COMPARE(state->lines().last(), QStringLiteral("line 130 of the core's log"));
        QTest::qWait(100);
        QCOMPARE(topLine(), QStringLiteral("line 61 of the core's log"));
        QVERIFY(!sizes.contains(0));

        // Back at the bottom, the newest line is followed again.
        list->setProperty("atEnd", true);
        append(131, 135);
        m_app->now += 1000;
        QTRY_COMPARE(state->lines().last(), QStringLiteral("line 135 of the core's log"));
        QTRY_VERIFY(list->property("atYEnd").toBool());
        m_app->host.running = false;
    }

    void locationShowsTheServicesAnswer() {
        LocationState* state = open<LocationState>("Location");
        // Checked right after opening, while the answer is still outstanding.
        QVERIFY(item("loadingDots"));
        QTRY_VERIFY_WITH_TIMEOUT(!state->loading(), 10000);
        QTRY_VERIFY(item("ipText")->isVisible());
        QCOMPARE(item("value_country")->property("text").toString(),
                 QStringLiteral("Local network"));
        // An open dialog here would mean that the screen had something to report besides the
        // answer.
        QVERIFY(!m_app->dialogs.isOpen());
        m_rig->picture("location", 900);
    }
};

QTEST_MAIN(BrowseViewsTest)
#include "tst_browse_views.moc"

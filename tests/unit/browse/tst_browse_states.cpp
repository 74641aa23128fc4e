// The server list and log viewer states over the app fixture: the recording host answers the
// bridge, the clock and the waits are the fixture's, the refresh is scripted per test.

#include <QFile>
#include <QTest>

#include "app_fixture.h"
#include "connection/browse/logs_state.h"
#include "connection/browse/server_state.h"
#include "run_task.h"
#include "shell/config_document.h"

using Json = nlohmann::ordered_json;

namespace {

// Two groups; server 7 has no configuration for this user.
Json document(const std::string& showReload = "N") {
    // The group fills both catname and subname. Every server starts out active, so a test that
    // wants none on offer has to change the status itself.
    auto server = [](const char* id, const char* group, const char* name, const char* config) {
        return Json{{"id", id},           {"name", name},           {"icon", "de.png"},
                    {"config", config},   {"core", "xray"},         {"type", "free"},
                    {"status", "active"}, {"traffic_type", "full"}, {"catname", group},
                    {"subname", group}};
    };
    // Flags and numbers are stored as text here, "FALSE" and "5" rather than false and 5. Only
    // showReload varies between callers.
    return Json{{"USER", {{"VIP", "FALSE"}, {"TEST_TIME", "0"}, {"SHOWRELOAD", showReload}}},
                {"MAIN_CONFIG", {{"UPDATEWAIT", "5"}}},
                {"SERVERS", Json::array({server("5", "EUROPE", "Frankfurt", "Y29uZmln"),
                                         server("6", "EUROPE", "Paris", "Y29uZmln"),
                                         server("7", "ASIA", "Tokyo", "")})}};
}

// A home screen for the navigation to land on.
class HomeStub : public QObject {
    Q_OBJECT
};

}  // namespace

// Each test opens a state through the fixture's navigator, drives its coroutines with runTask and
// then checks the store, the navigation stack and the recorded calls.
class BrowseStatesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;
    // One entry per refresh, holding its force flag, so a single comparison checks both how often
    // and how the refresh was asked for.
    QList<bool> m_refreshForce;
    // Read when the refresh runs, so a test must set it before it starts the reload.
    bool m_refreshAnswer = false;

    // Takes force by value, which puts a copy into the coroutine frame. It never suspends, so the
    // call is recorded before the caller goes on.
    QCoro::Task<bool> answer(bool force) {
        m_refreshForce << force;
        co_return m_refreshAnswer;
    }

    // The cast gives null if another kind of state is current; the tests use the result without
    // checking it.
    ServerState* openServer() {
        m_app->navigator.openOnTop("Server");
        return qobject_cast<ServerState*>(m_app->navigator.currentState());
    }
    // Tests that need log content call open() on the result themselves, after they have prepared
    // the file and the flags.
    LogsState* openLogs() {
        m_app->navigator.openOnTop("Logs");
        return qobject_cast<LogsState*>(m_app->navigator.currentState());
    }
    // Must name the same file that LogsState reads, or the log tests would write to one place and
    // read from another.
    QString logPath() const {
        return QString::fromStdString(m_app->host.cacheDir) + QStringLiteral("/CoreLog.log");
    }
    // WriteOnly alone truncates, so a second call replaces the log, while append extends it. The
    // file is closed when the helper returns, which makes the lines visible to the next read. A
    // failed open leaves only this helper; the test itself continues.
    void writeLog(int from, int to, bool append = false) {
        QFile file(logPath());
        QVERIFY(file.open(append ? QIODevice::Append : QIODevice::WriteOnly));
        for (int i = from; i <= to; ++i)
            file.write("line " + QByteArray::number(i) + "\n");
    }

private slots:
    // Runs before every test and every data row, so the store, clock, host and recorded calls
    // start afresh each time.
    void init() {
        m_app = std::make_unique<AppFixture>();
        m_refreshForce.clear();
        m_refreshAnswer = false;
        m_app->refresh = [this](QPointer<QObject>, bool force) { return answer(force); };
        // Taken after refresh is set, so the services are put together with the scripted refresh
        // in place. The factories copy them, because they run long after this local variable is
        // gone.
        ConnectionServices services = m_app->services();
        m_app->navigator.registerScreen(
            "Server", QUrl("qrc:/none.qml"),
            [this, services](const QVariantMap&) { return new ServerState(services, nullptr); });
        m_app->navigator.registerScreen(
            "Logs", QUrl("qrc:/none.qml"),
            [this, services](const QVariantMap&) { return new LogsState(services); });
        // Both screens lead to Home, so it must be registered for the navigation checks to have a
        // target.
        m_app->navigator.registerScreen("Home", QUrl("qrc:/none.qml"),
                                        [](const QVariantMap&) { return new HomeStub; });
        // The states read the configuration from the store, so it has to be there before a test
        // calls getConfigs().
        configdoc::write(*m_app->store, document().dump());
        m_app->store->setString(pref::kUrl, "https://service.test/");
    }
    void cleanup() { m_app.reset(); }

    void listReadsGroupsAndDropsAStaleChoice() {
        // Server 7 is still listed under ASIA but can no longer be chosen. The read therefore
        // falls back to automatic, id "0", and two cards remain.
        m_app->store->setString(pref::kCustomSelectedServer, "7");  // lost its configuration
        ServerState* state = openServer();
        state->getConfigs();
        QVERIFY(!state->isEmpty());
        QCOMPARE(state->cards().size(), 2);
        QCOMPARE(state->chosenId(), QStringLiteral("0"));
        QVERIFY(state->autoSelected());
        // The automatic choice is stored as an absent key, not as "0".
        QVERIFY(!m_app->store->contains(pref::kCustomSelectedServer));
        QCOMPARE(state->imageBase(), QStringLiteral("https://service.test/"));
        QVERIFY(!state->reloadVisible());

        // Changes the store behind the state's back; the state shows the new choice only after it
        // reads again.
        m_app->store->setString(pref::kCustomSelectedServer, "6");
        state->getConfigs();
        QCOMPARE(state->chosenId(), QStringLiteral("6"));
        QVERIFY(state->cards()[0].toMap()["expanded"].toBool());  // the group holding it
    }

    void noOfferedServerShowsTheEmptyView() {
        Json doc = document();
        // The reference is essential: without it the loop would change copies and leave all
        // servers active in doc.
        for (auto& server : doc["SERVERS"])
            server["status"] = "inactive";
        configdoc::write(*m_app->store, doc.dump());
        ServerState* state = openServer();
        state->getConfigs();
        QVERIFY(state->isEmpty());
        // The AUTO key remains even with nothing on offer, so emptiness cannot be judged by an
        // empty groups object.
        QCOMPARE(state->groups().size(), size_t(1));
        QVERIFY(state->groups().contains("AUTO"));
    }

    void oneGroupOpenAtATime() {
        ServerState* state = openServer();
        state->getConfigs();
        // Calls cards() anew every time, so each check sees the cards after the latest toggle.
        auto expanded = [state](int i) { return state->cards()[i].toMap()["expanded"].toBool(); };
        // With the automatic choice no group holds the chosen server, so none starts open.
        QVERIFY(!expanded(0) && !expanded(1));
        state->toggleGroup("EUROPE");
        QVERIFY(expanded(0) && !expanded(1));
        state->toggleGroup("ASIA");
        QVERIFY(!expanded(0) && expanded(1));
        state->toggleGroup("ASIA");
        // Closing the open group stores "null" instead of "". An empty value would mean that
        // nothing was opened yet, and the group holding the choice would open again.
        QCOMPARE(state->openGroup(), QStringLiteral("null"));
        QVERIFY(!expanded(0) && !expanded(1));
    }

    void reReadsAtMostOnceInSixSeconds() {
        ServerState* state = openServer();
        state->getConfigs();
        m_app->store->setString(pref::kCustomSelectedServer, "5");
        // The time counts from the getConfigs() call above. At 5000 ms the tick must not read yet,
        // nor may it restart the wait: one more second makes 6000 ms, and the next tick picks up
        // the change.
        m_app->now += 5000;
        state->tick();
        QCOMPARE(state->chosenId(), QStringLiteral("0"));
        m_app->now += 1000;
        state->tick();
        QCOMPARE(state->chosenId(), QStringLiteral("5"));
    }

    void choosingWhileDisconnectedStaysOnTheList() {
        ServerState* state = openServer();
        state->getConfigs();
        runTask(state->setCustomSelectedServer("5"));
        // The store returns an optional, so value_or turns a missing key into a failed comparison.
        QCOMPARE(m_app->store->getString(pref::kCustomSelectedServer).value_or(""), "5");
        QCOMPARE(state->chosenId(), QStringLiteral("5"));
        QCOMPARE(m_app->navigator.current(), QStringLiteral("Server"));
        // No wait was asked for, which shows that the branch leading back to Home was not entered.
        QVERIFY(m_app->delays.empty());

        // A server without configuration, and the chosen one again, change nothing.
        runTask(state->setCustomSelectedServer("7"));
        // The refusal must leave both the state and the store alone, so the two are checked
        // separately.
        QCOMPARE(state->chosenId(), QStringLiteral("5"));
        QCOMPARE(m_app->store->getString(pref::kCustomSelectedServer).value_or(""), "5");
        runTask(state->setCustomSelectedServer("5"));
        QCOMPARE(m_app->navigator.current(), QStringLiteral("Server"));
    }

    void choosingWhileConnectedReturnsHomeToReconnect() {
        m_app->host.running = true;
        ServerState* state = openServer();
        state->getConfigs();
        runTask(state->setCustomSelectedServer("6"));
        QCOMPARE(m_app->store->getString(pref::kCustomSelectedServer).value_or(""), "6");
        // The waits go through the fixture, which records them, so 500 ms are checked without
        // spending them.
        QCOMPARE(m_app->delays, std::vector<qint64>{500});
        // Home is the only entry left, so a back request cannot return to the server list.
        QCOMPARE(m_app->navigator.stack(), QStringList{"Home"});
        // The argument tells Home which screen sent the user there.
        QCOMPARE(m_app->navigator.currentArguments().value("reason"), "Server");
    }

    void automaticWhileConnectedReturnsHomeWithoutReconnect() {
        m_app->host.running = true;
        // An earlier choice is needed for this path; without one, picking "0" changes nothing and
        // the list stays open.
        m_app->store->setString(pref::kCustomSelectedServer, "5");
        ServerState* state = openServer();
        state->getConfigs();
        runTask(state->setCustomSelectedServer("0"));
        QVERIFY(!m_app->store->contains(pref::kCustomSelectedServer));
        QCOMPARE(m_app->delays, std::vector<qint64>{500});
        QCOMPARE(m_app->navigator.stack(), QStringList{"Home"});
        // The state itself sends the host no Stop when it goes back to automatic.
        QCOMPARE(m_app->host.count("Stop"), 0);
    }

    void automaticWithoutAPreviousChoiceStays() {
        m_app->host.running = true;
        ServerState* state = openServer();
        // Even while connected, "0" with nothing stored is the choice already in force, so there
        // is neither a wait nor a navigation.
        runTask(state->setCustomSelectedServer("0"));
        QVERIFY(state->autoSelected());
        QCOMPARE(m_app->navigator.current(), QStringLiteral("Server"));
        QVERIFY(m_app->delays.empty());
    }

    void closedBeforeTheReturnNavigatesNowhere() {
        m_app->host.running = true;
        // Puts Home beneath the list, so that the pop below has a screen to return to.
        m_app->navigator.replaceAll("Home");
        ServerState* state = openServer();
        // The task is kept instead of being run to its end, which leaves room to close the screen
        // while it is still pending.
        auto task = state->setCustomSelectedServer("6");
        m_app->navigator.pop();  // the back request comes before the choice is done
        // deleteLater normally waits for the event loop. Sending those events now completes
        // pending deletions before the task resumes, so the rest of it has to cope with a state
        // that is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The task can only be moved, and running it to its end must leave the stack as the pop
        // left it.
        runTask(std::move(task));
        QCOMPARE(m_app->navigator.stack(), QStringList{"Home"});
    }

    void failedReloadShowsTheAlertThatClosesItself() {
        ServerState* state = openServer();
        m_refreshAnswer = false;
        runTask(state->uPDATEBUTTON());
        // The button asks for a forced refresh, and exactly once.
        QCOMPARE(m_refreshForce, QList<bool>{true});
        QVERIFY(!state->updating());
        QVERIFY(state->alertOpen());
        QCOMPARE(m_app->dialogs.message(), m_app->localization.translate("MainError"));
        QCOMPARE(m_app->dialogs.buttonText(), m_app->localization.translate("Confirm"));
        QCOMPARE(m_app->dialogs.slideMs(), 700);
        QVERIFY(m_app->dialogs.barrierDismissible());
        // Spins the event loop until the dialog has closed, since the closing runs apart from the
        // finished button task.
        QTRY_VERIFY(!m_app->dialogs.isOpen());  // the 3-second timer (moves the fixture clock)
        QCOMPARE(m_app->delays, std::vector<qint64>{3000});
        QVERIFY(!state->alertOpen());

        // Closed by a tap outside: the flag goes at once and the timer closes nothing else.
        runTask(state->uPDATEBUTTON());
        // The flag is checked with no event loop in between, so the state has to hear of the
        // closing directly.
        m_app->dialogs.tapBarrier();
        QVERIFY(!state->alertOpen());
        // Opens a different dialog while the closing of the earlier alert may still be pending. A
        // timer that closed whatever is open would take this one away.
        m_app->dialogs.showMessage("another card", "OK", "info");
        // Gives that timer a chance to fire; without the wait the next check would pass trivially.
        QTest::qWait(50);
        QVERIFY(m_app->dialogs.isOpen());
    }

    void successfulReloadReReads() {
        ServerState* state = openServer();
        m_refreshAnswer = true;
        // Set behind the state's back, so seeing "5" afterwards proves that a successful reload
        // reads the store without a separate getConfigs().
        m_app->store->setString(pref::kCustomSelectedServer, "5");
        runTask(state->uPDATEBUTTON());
        QCOMPARE(state->chosenId(), QStringLiteral("5"));
        QVERIFY(!m_app->dialogs.isOpen());
    }

    void backButtonOpensAFreshHome() {
        ServerState* state = openServer();
        state->goHome();
        // Home was not on the stack before, so this is a new screen that replaces the list.
        QCOMPARE(m_app->navigator.stack(), QStringList{"Home"});
    }

    void logShowsItsTailAndCarriesTheSkip() {
        // Reading needs both a running host and the stored log status; either one alone is not
        // enough to follow the log.
        m_app->host.running = true;
        m_app->store->setBool(pref::kLogStatus, true);
        writeLog(1, 150);
        LogsState* logs = openLogs();
        runTask(logs->open());
        QVERIFY(logs->following());
        QCOMPARE(logs->lines().size(), 100);
        QCOMPARE(logs->lines().first(), QStringLiteral("line 51"));
        QCOMPARE(logs->lines().last(), QStringLiteral("line 150"));
        // 150 lines less the 100 shown leave 50 to pass over in the next read, which then shows
        // the same lines and carries 0.
        QCOMPARE(logs->carriedSkip(), 50);
        runTask(logs->getConfigs());
        QCOMPARE(logs->lines().first(), QStringLiteral("line 51"));
        QCOMPARE(logs->lines().last(), QStringLiteral("line 150"));
        QCOMPARE(logs->carriedSkip(), 0);

        writeLog(1, 100);
        runTask(logs->getConfigs());
        QCOMPARE(logs->lines().size(), 100);
        QCOMPARE(logs->lines().first(), QStringLiteral("line 1"));
        QCOMPARE(logs->carriedSkip(), 0);
    }

    void clearThenReadShowsNothing() {
        m_app->host.running = true;
        m_app->store->setBool(pref::kLogStatus, true);
        writeLog(1, 180);
        LogsState* logs = openLogs();
        runTask(logs->open());
        QCOMPARE(logs->carriedSkip(), 80);
        runTask(logs->clearLog());
        // Clearing touches only the file. The carried 80 exceeds the 0 lines that are left, so the
        // next read shows nothing and sets the carry back to 0.
        QCOMPARE(logs->lines().size(), 100);  // stays until the next read
        // QFileInfo reports 0 for an empty file and for a missing one alike, so either outcome
        // satisfies this.
        QCOMPARE(QFileInfo(logPath()).size(), 0);
        runTask(logs->getConfigs());
        QVERIFY(logs->lines().isEmpty());
        QCOMPARE(logs->carriedSkip(), 0);
    }

    void pauseFreezesAndResumeShowsTheCurrentTail() {
        m_app->host.running = true;
        m_app->store->setBool(pref::kLogStatus, true);
        writeLog(1, 10);
        LogsState* logs = openLogs();
        runTask(logs->open());
        runTask(logs->toggleFollow());
        QVERIFY(!logs->following());
        // Appended, so the file grows to 20 lines while the display is paused.
        writeLog(11, 20, true);
        runTask(logs->getConfigs());
        // Tries the second way to a read as well: while paused, neither a direct getConfigs() nor
        // a tick a second later may change the 10 lines shown.
        m_app->now += 1000;
        logs->tick();
        QCOMPARE(logs->lines().size(), 10);
        runTask(logs->toggleFollow());
        QVERIFY(logs->following());
        runTask(logs->getConfigs());
        // The lines written during the pause are not lost, because resuming reads the file's
        // current tail.
        QCOMPARE(logs->lines().size(), 20);
        QCOMPARE(logs->lines().last(), QStringLiteral("line 20"));
    }

    void logNotInUseReadsNothing() {
        m_app->host.running = false;  // a stale status from an ended connection
        m_app->store->setBool(pref::kLogStatus, true);
        writeLog(1, 10);
        LogsState* logs = openLogs();
        runTask(logs->open());
        QVERIFY(!logs->following());
        QVERIFY(logs->lines().isEmpty());
        runTask(logs->toggleFollow());
        QVERIFY(!logs->following());  // the follow button does nothing
        // Not only is nothing shown: the file with its ten lines no longer exists after these
        // calls.
        QVERIFY(!QFile::exists(logPath()));
    }

    // fa and ar share one notice font; for en the font stays empty.
    void copyingALineShowsTheNotice_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("font");
        QTest::newRow("en") << "en"
                            << "";
        QTest::newRow("fa") << "fa"
                            << "yekanbakh";
        QTest::newRow("ar") << "ar"
                            << "yekanbakh";
    }
    void copyingALineShowsTheNotice() {
        QFETCH(QString, locale);
        QFETCH(QString, font);
        // Set before the screen opens, and the expected text is translated under the same locale,
        // so the check holds for each language.
        m_app->language.setLocale(locale);
        LogsState* logs = openLogs();
        logs->_copyToClipboard("2026/01/01 accepted tcp:1.2.3.4:443");
        // The line reaches the clipboard whole, time stamp included.
        QCOMPARE(m_app->platform.copied, QStringList{"2026/01/01 accepted tcp:1.2.3.4:443"});
        QCOMPARE(logs->notice(), m_app->localization.translate("Copied"));
        QCOMPARE(logs->noticeFont(), font);
        // The notice clears itself, so the event loop has to run until it does.
        QTRY_VERIFY(logs->notice().isEmpty());
    }

    void logBackRequestOpensHome() {
        LogsState* logs = openLogs();
        // True means that the request was handled. The log screen answers it by going to Home, not
        // by popping itself off the stack.
        QVERIFY(m_app->navigator.requestBack());
        // The state was opened only for its effect on the navigator; this keeps the compiler from
        // warning about the variable.
        Q_UNUSED(logs);
        QCOMPARE(m_app->navigator.stack(), QStringList{"Home"});
    }
};

// Needs an application object because several tests spin the event loop. The moc output covers
// HomeStub as well as the test class.
QTEST_MAIN(BrowseStatesTest)
#include "tst_browse_states.moc"

// The home screen's state over the real bridge client, a recording host and a fake desktop: the
// connect and disconnect actions, the re-read rules, the alerts and the back request.

#include <QtTest>

#include "account/manage/manage_screens.h"
#include "account/manage/package_state.h"
#include "account/manage/profile_state.h"
#include "app_fixture.h"
#include "connection/screens/home_rules.h"
#include "connection/screens/home_state.h"
#include "encodable_value.h"
#include "home_doc.h"
#include "loopback.h"
#include "shell/ui/screens.h"

using Json = nlohmann::ordered_json;

namespace {

// A key that is not stored comes back as "<absent>", so a test can tell a removed key from one
// that holds an empty string.
std::string stored(AppFixture& f, const char* key) {
    return f.store->getString(key).value_or("<absent>");
}

// Expected texts go through the fixture's own translations, so the tests name keys and do not
// depend on the wording of a language.
QString loc(AppFixture& f, const char* key) {
    return f.localization.translate(QString::fromUtf8(key));
}

// The status reports the service got with this status and server id.
int reports(const loopback::PageServer& service, const char* status, const char* serverId) {
    // Counts over the raw request texts the server kept, so a repeated report shows up as 2 and
    // not merely as "received".
    return int(std::count_if(
        service.requests.begin(), service.requests.end(), [&](const QByteArray& request) {
            // The space after the path shuts out longer paths and query strings. The line breaks
            // around each header make the match exact: asking for server "2" does not count a
            // report for server "22".
            return request.startsWith("GET /api/serverstatus ") &&
                   request.contains("\r\nSERVERSTATUS: " + QByteArray(status) + "\r\n") &&
                   request.contains("\r\nSERVERID: " + QByteArray(serverId) + "\r\n");
        }));
}

std::string serviceUrl(const loopback::PageServer& service) {
    return "http://127.0.0.1:" + std::to_string(service.port()) + "/";
}

}  // namespace

// Each test starts from a fresh fixture with the standard document and server "1" selected. A test
// changes the store, the host's answers or the clock, builds the screen state with make(), drives
// it, and then checks the recorded host calls, stored keys, dialogs and delays. The state's work
// is asynchronous, so results are either waited for with the QTRY macros or read after settle().
class HomeStateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> f;
    // Turns null when the state is deleted, so a test may delete it early and cleanup() then
    // deletes a null pointer, which does nothing.
    QPointer<HomeState> home;

    // Replaces the pointer without deleting the state it held, so a test that wants a second state
    // deletes the first one before calling this again.
    HomeState& make(const QString& key = {}, std::string ownVersion = "1.0.0.1") {
        home = new HomeState(f->services(), key, nullptr, std::move(ownVersion));
        return *home;
    }
    // Lets the fire-and-forget flows run their channel round trips.
    void settle(int ms = 60) { QTest::qWait(ms); }
    // getConfigs() only starts the re-read; the wait lets its host round trips finish before the
    // caller checks anything. Needs make() first, since it goes through the current state.
    void reread() {
        home->getConfigs();
        settle();
    }

private slots:
    // Qt Test runs this before every test function and again for every data row, so rows do not
    // see each other's stored values.
    void init() {
        f = std::make_unique<AppFixture>();
        storeDocument(*f->store, homeDocument());
        f->store->setString("CustomSelectedServer", "1");
        // Refreshes fail at once: nothing listens there.
        f->store->setString("URL",
                            "https://127.0.0.1:" + std::to_string(loopback::freePort()) + "/");
    }
    // The state goes first because it was built on the fixture's services; resetting the fixture
    // before it would leave it with services that are gone.
    void cleanup() {
        delete home.data();
        f.reset();
    }

    // The rows pin both sides of each step. Minutes are rounded to the nearest, halves up: 150 s
    // is 2.5 minutes and gives 3, while 149 s gives 2. Close to the end the result is held at 1
    // instead of rounding down to 0.
    void testMinutesEdges_data() {
        QTest::addColumn<int>("secondsBefore");
        QTest::addColumn<int>("minutes");
        QTest::newRow("150 s before") << 150 << 3;
        QTest::newRow("149 s before") << 149 << 2;
        QTest::newRow("90 s before") << 90 << 2;
        QTest::newRow("89 s before") << 89 << 1;
        QTest::newRow("at the time") << 0 << 1;
        // A negative value means the end has already passed. The trial still counts as 1 minute
        // until 29 s after its end and drops to 0 at 30 s, the margin that
        // testConnectionEndsAfterItsWindow relies on.
        QTest::newRow("29 s after") << -29 << 1;
        QTest::newRow("30 s after") << -30 << 0;
    }
    void testMinutesEdges() {
        QFETCH(int, secondsBefore);
        QFETCH(int, minutes);
        // A fixed moment in seconds keeps the rows independent of the real clock; only the
        // distance between the two arguments matters.
        const int64_t now = 1'800'000'000;
        QCOMPARE(home::testMinutes(now + secondsBefore, now), minutes);
    }

    void versionOffers_data() {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("own");
        QTest::addColumn<qint64>("lastOffered");  // -1: none stored
        QTest::addColumn<qint64>("offered");      // -1: nothing offered
        QTest::newRow("2.0.0.1 over 1.9.9 build 9") << "2.0.0.1"
                                                    << "1.9.9.9" << -1LL << 2001LL;
        QTest::newRow("offered once") << "2.0.0.1"
                                      << "1.9.9.9" << 2001LL << -1LL;
        // Having offered 2001 does not silence 2002: the stored number holds back the version it
        // stands for, not later ones.
        QTest::newRow("another newer one") << "2.0.0.2"
                                           << "1.9.9.9" << 2001LL << 2002LL;
        QTest::newRow("same version") << "1.9.9.9"
                                      << "1.9.9.9" << -1LL << -1LL;
        // The dots are dropped before comparing: "1.2.10" gives 1210 and "1.3.0" gives 130, so the
        // first is offered although a part-by-part comparison would rank it lower.
        QTest::newRow("digits as numbers") << "1.2.10"
                                           << "1.3.0" << -1LL << 1210LL;
        // Text with a letter in it yields no number, so nothing is offered; the empty string in
        // the next row ends the same way.
        QTest::newRow("not a version") << "2.x"
                                       << "1.0.0.1" << -1LL << -1LL;
        QTest::newRow("absent") << ""
                                << "1.0.0.1" << -1LL << -1LL;
    }
    void versionOffers() {
        QFETCH(QString, latest);
        QFETCH(QString, own);
        QFETCH(qint64, lastOffered);
        QFETCH(qint64, offered);
        // Test columns cannot leave a cell out, so -1 stands for "none" and is turned into an
        // empty optional here, and back from one in the final comparison.
        const auto last = lastOffered < 0 ? std::nullopt : std::optional<int64_t>(lastOffered);
        const auto got = home::versionToOffer(latest.toStdString(), own.toStdString(), last);
        QCOMPARE(got.value_or(-1), offered);
    }

    void subscriptionLabels_data() {
        QTest::addColumn<QString>("vip");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("hours");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("pending");
        QTest::newRow("unlimited") << "TRUE"
                                   << "UNLIMITED"
                                   << "UNLIMITED"
                                   << "[Unlimited]" << false;
        // Days win over hours: with 12 days and 5 hours left, only the days are shown. The hours
        // appear once the days are down to 0.
        QTest::newRow("days") << "TRUE"
                              << "12"
                              << "5"
                              << "12 [Day]" << false;
        QTest::newRow("hours") << "TRUE"
                               << "0"
                               << "7"
                               << "7 [Hour]" << false;
        // A subscriber with 0 days and 0 hours is still a subscriber, so the label says 1 hour and
        // not 0.
        QTest::newRow("last hour") << "TRUE"
                                   << "0"
                                   << "0"
                                   << "1 [Hour]" << false;
        QTest::newRow("pending") << "FALSE"
                                 << "PENDING"
                                 << "PENDING"
                                 << "[Pending]" << true;
        // Without VIP the remaining 3 days and 2 hours are ignored and the label stays empty.
        QTest::newRow("free") << "FALSE"
                              << "3"
                              << "2"
                              << "" << false;
    }
    void subscriptionLabels() {
        QFETCH(QString, vip);
        QFETCH(QString, days);
        QFETCH(QString, hours);
        QFETCH(QString, label);
        QFETCH(bool, pending);
        const Json user = {{"VIP", vip.toStdString()},
                           {"EXPIRE_D", days.toStdString()},
                           {"EXPIRE_H", hours.toStdString()}};
        // The translation is replaced by a function that puts the key in brackets, so the expected
        // label shows which key was looked up and where its text landed, with no language files
        // involved.
        const auto sub =
            home::subscription(user, [](std::string_view k) { return "[" + std::string(k) + "]"; });
        QCOMPARE(QString::fromStdString(sub.label), label);
        // Being a subscriber follows from VIP alone, which is why the table has no column for it.
        QCOMPARE(sub.subscriber, vip == "TRUE");
        QCOMPARE(sub.pending, pending);
    }

    void connectStoresTheRecordStartsAndReportsOn() {
        HomeState& h = make();
        // Makes the host report a running core from the moment Start arrives, so re-reads after
        // the connect agree with it. The test below leaves this out on purpose.
        f->host.onCall = [this](const viewhost::MethodCall& call) {
            if (call.method == "Start")
                f->host.running = true;
        };
        h.vpn();
        QTRY_COMPARE(f->host.count("Start"), 1);
        const auto* start = f->host.last("Start");
        // The arguments arrive as a variant; getIf gives null when they are not a map, and the
        // check after it stops the test before that pointer is used.
        const auto* args = start->arguments.getIf<viewhost::EncodableMap>();
        QVERIFY(args && args->find("SERVERID"));
        QCOMPARE(*args->find("SERVERID")->getIf<std::string>(), std::string("1"));
        QCOMPARE(stored(*f, "ConnectedServer_ID"), std::string("1"));
        QCOMPARE(stored(*f, "ConnectedServer_NAME"), std::string("Free One"));
        QCOMPARE(stored(*f, "ConnectedServer_ICON"), std::string("fl_1"));
        QCOMPARE(stored(*f, "ConnectedServer_CORE"), std::string("xray"));
        QCOMPARE(h.connected(), QStringLiteral("true"));
        QCOMPARE(h.serverLabel(), QStringLiteral("Free One"));
        QCOMPARE(h.locationLabel(), QStringLiteral("Free One"));
        // The guard of 1.5 seconds is asked for after the action.
        QTRY_VERIFY(h.ready());
        // The fixture notes each requested delay instead of sitting it out, so the guard is proved
        // by its entry in the list. At least one is asked for, because other steps may request the
        // same length.
        QVERIFY(std::count(f->delays.begin(), f->delays.end(), 1500) >= 1);
    }

    // The host answers Start before its core is up: the re-read right after the connect still
    // shows the connection, until the core comes up or the start is given up after 10 s.
    void connectionShownWhileTheCoreComesUp() {
        // The host's running flag is never set here, so the connection is shown on the strength of
        // the accepted Start alone.
        HomeState& h = make();
        h.vpn();
        QTRY_COMPARE(f->host.count("Start"), 1);
        QTRY_VERIFY(h.ready());
        settle();
        QVERIFY(f->host.count("IsRunning") >= 2);  // the connect's and its re-read's
        QCOMPARE(h.connected(), QStringLiteral("true"));
        QCOMPARE(h.serverLabel(), QStringLiteral("Free One"));
        QCOMPARE(h.locationLabel(), QStringLiteral("Free One"));
        // The clock counts milliseconds: 11 s puts the next re-read past the 10 s allowed for the
        // core to come up.
        f->now += 11000;
        reread();
        QCOMPARE(h.connected(), QStringLiteral("false"));
        QCOMPARE(h.locationLabel(), loc(*f, "Location"));
    }

    void secondTapWithinTheGuardDoesNothing() {
        // The usual fixture lets delays pass at once, which would leave no guard to tap within.
        // This one really waits, and since it replaces the one from init(), the document and the
        // selection have to be stored again.
        f = std::make_unique<AppFixture>(AppFixture::Options{.realDelays = true});
        storeDocument(*f->store, homeDocument());
        f->store->setString("CustomSelectedServer", "1");
        HomeState& h = make();
        h.vpn();
        QTRY_COMPARE(f->host.count("Start"), 1);
        // With the core running, a tap means disconnect. If the guard let the second tap through,
        // it would show as a Stop.
        f->host.running = true;
        h.vpn();
        // 300 ms is enough for a stray Stop to reach the host and still well inside the 1.5 s
        // guard, so the button must not be ready yet.
        settle(300);
        QCOMPARE(f->host.count("Stop"), 0);
        QVERIFY(!h.ready());
        QTRY_VERIFY_WITH_TIMEOUT(h.ready(), 3000);
        // The same tap, now after the guard, is taken: this shows the earlier one was held back by
        // time and not by anything else.
        h.vpn();
        QTRY_COMPARE(f->host.count("Stop"), 1);
    }

    void disconnectStopsAndForgetsTheServer() {
        HomeState& h = make();
        f->host.running = true;
        // Writes the record a connect would have left, so the disconnect can be tested without
        // connecting first.
        for (const auto& [k, v] :
             std::vector<std::pair<const char*, const char*>>{{"ConnectedServer_ID", "1"},
                                                              {"ConnectedServer_NAME", "Free One"},
                                                              {"ConnectedServer_ICON", "i"},
                                                              {"ConnectedServer_CONFIG", "c"},
                                                              {"ConnectedServer_CORE", "xray"}})
            f->store->setString(k, v);
        // With no server selected, the label after the disconnect falls back to the "select
        // server" text with the automatic mode in brackets.
        f->store->remove("CustomSelectedServer");
        h.vpn();
        QTRY_COMPARE(f->host.count("Stop"), 1);
        settle();
        QCOMPARE(f->host.count("Start"), 0);
        for (const char* key : {"ConnectedServer_ID", "ConnectedServer_NAME",
                                "ConnectedServer_ICON", "ConnectedServer_CONFIG"})
            QCOMPARE(stored(*f, key), std::string("<absent>"));
        // Unlike the other four keys of the record, the core's name outlives the disconnect.
        QCOMPARE(stored(*f, "ConnectedServer_CORE"), std::string("xray"));
        QCOMPARE(h.connected(), QStringLiteral("false"));
        QCOMPARE(h.serverLabel(), loc(*f, "SelectServer") + " (" + loc(*f, "Automode") + ")");
    }

    void noNetworkShowsTheAlertAndStoresNothing() {
        HomeState& h = make();
        f->platform.network = false;
        h.vpn();
        QTRY_VERIFY(f->dialogs.isOpen());
        QCOMPARE(f->dialogs.message(), loc(*f, "NoInternetErr"));
        QCOMPARE(f->dialogs.icon(), QStringLiteral("wifi_off"));
        QVERIFY(!f->dialogs.barrierDismissible());
        // Checked without waiting: when nothing was started the button is free as soon as the
        // alert is up, and no 1.5 s delay is requested, as the last line of the test confirms.
        QVERIFY(h.ready());
        settle();
        QCOMPARE(f->host.count("Start"), 0);
        QCOMPARE(stored(*f, "ConnectedServer_ID"), std::string("<absent>"));
        QVERIFY(std::find(f->delays.begin(), f->delays.end(), 1500) == f->delays.end());
    }

    void refusedPermissionLeavesTheButtonReady() {
        HomeState& h = make();
        // Both calls succeed with the answer "false". That is a refusal, not a bridge error, so no
        // warning is logged; the failing case is the next test.
        f->host.answers["CheckPermission"] = [](auto&, auto& r) { r.success(false); };
        f->host.answers["AddPermission"] = [](auto&, auto& r) { r.success(false); };
        h.vpn();
        // The permission is requested once after the check says no. The refusal ends the connect
        // there, before Start.
        QTRY_COMPARE(f->host.count("AddPermission"), 1);
        QVERIFY(h.ready());
        settle();
        QCOMPARE(f->host.count("Start"), 0);
    }

    void bridgeFailureStillReleasesTheButton() {
        HomeState& h = make();
        f->host.answers["Start"] = [](auto&, auto& r) {
            r.error("E", std::string("core refused"));
        };
        // Has to come before the action that logs. Qt Test also fails the test if the announced
        // warning never appears, so this line checks the logging as well.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("connect action failed"));
        h.vpn();
        QTRY_COMPARE(f->host.count("Start"), 1);
        // The error must not leave the action half finished: without a release on the failure path
        // the button would stay blocked.
        QTRY_VERIFY(h.ready());
    }

    // The rows follow the order in which the cases are decided: subscriber, then pending, then
    // whether there is a way to buy. The first two have PAYMENT set to ACTIVE, which shows that it
    // does not matter for them.
    void noServerAlerts_data() {
        QTest::addColumn<QString>("vip");
        QTest::addColumn<QString>("expire");
        QTest::addColumn<QString>("payment");
        QTest::addColumn<QString>("icn");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<QString>("opens");
        QTest::newRow("subscriber") << "TRUE"
                                    << "3"
                                    << "ACTIVE"
                                    << "N"
                                    << "NoServer"
                                    << "Confirm" << false << "";
        QTest::newRow("pending") << "FALSE"
                                 << "PENDING"
                                 << "ACTIVE"
                                 << "N"
                                 << "WaitngSubscription"
                                 << "Confirm" << false << "";
        QTest::newRow("payment on") << "FALSE"
                                    << "0"
                                    << "ACTIVE"
                                    << "Y"
                                    << "PremiumErr"
                                    << "BuyPremium" << true << "Package";
        QTest::newRow("channel N") << "FALSE"
                                   << "0"
                                   << "OFF"
                                   << "N"
                                   << "PremiumErr"
                                   << "BuyPremium" << true << "Package";
        // Buying is ruled out only when PAYMENT is off and ICN is "Y" together; the two rows above
        // each change one of these and still lead to the package screen.
        QTest::newRow("no way to buy") << "FALSE"
                                       << "0"
                                       << "OFF"
                                       << "Y"
                                       << "BuyDisabled"
                                       << "Contactus" << true << "Contact";
    }
    void noServerAlerts() {
        QFETCH(QString, vip);
        QFETCH(QString, expire);
        QFETCH(QString, payment);
        QFETCH(QString, icn);
        QFETCH(QString, message);
        QFETCH(QString, button);
        QFETCH(bool, dismissible);
        QFETCH(QString, opens);
        Json doc = homeDocument();
        doc["USER"]["VIP"] = vip.toStdString();
        doc["USER"]["EXPIRE_D"] = doc["USER"]["EXPIRE_H"] = expire.toStdString();
        doc["USER"]["ICN"] = icn.toStdString();
        doc["MAIN_CONFIG"]["PAYMENT"] = payment.toStdString();
        // An empty config makes every server in the document unusable, so the connect finds
        // nothing to start and has to explain why.
        for (Json& s : doc["SERVERS"])
            s["config"] = "";
        storeDocument(*f->store, doc);
        HomeState& h = make();
        reread();  // the flags the alert depends on come from the last re-read
        h.vpn();
        QTRY_VERIFY(f->dialogs.isOpen());
        QCOMPARE(f->dialogs.message(), loc(*f, message.toUtf8()));
        QCOMPARE(f->dialogs.buttonText(), loc(*f, button.toUtf8()));
        QCOMPARE(f->dialogs.icon(), QStringLiteral("error_outline"));
        QCOMPARE(f->dialogs.barrierDismissible(), dismissible);
        QCOMPARE(f->host.count("Start"), 0);
        // No screens are registered in this test, so opening one logs a warning and the navigator
        // keeps the unknown name. The warning is announced only for rows that open something,
        // since an announced message that never comes fails the test.
        if (!opens.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no screen named"));
        f->dialogs.pressButton();
        // For the rows whose button merely confirms, the expected name is empty: pressing it must
        // open no screen.
        QCOMPARE(f->navigator.lastUnknown(), opens);
        QVERIFY(!f->dialogs.isOpen());
    }

    void subscriptionButtonRoutes() {
        Json doc = homeDocument();
        doc["USER"]["VIP"] = "TRUE";
        doc["USER"]["EXPIRE_D"] = "12";
        storeDocument(*f->store, doc);
        HomeState& h = make();
        // The text, the colour and the button's target come from what the last re-read took in, so
        // every change to the document in this test is followed by one.
        reread();
        QCOMPARE(h.subscriptionText(), "12 " + loc(*f, "Day"));
        QCOMPARE(h.subscriptionColour(), QStringLiteral("gold"));
        // Through the program's own registry: the profile opens knowing it came from Home, so
        // its back and close return there.
        registerManageScreens(f->services());
        h.openSubscription();
        QCOMPARE(f->navigator.current(), screen::Profile);
        // The cast gives null if another kind of state was opened, and the check after it stops
        // the test before the page key is read.
        auto* profile = qobject_cast<ProfileState*>(f->navigator.currentState());
        QVERIFY(profile);
        QCOMPARE(profile->pageKey(), screen::Home);
        // Empties the navigator so that the next check cannot be satisfied by the profile left
        // from this part.
        f->navigator.clear();

        // Not a subscriber: the package list, also from Home.
        doc["USER"]["VIP"] = "FALSE";
        doc["MAIN_CONFIG"]["PAYMENT"] = "ACTIVE";
        storeDocument(*f->store, doc);
        reread();
        h.openSubscription();
        QCOMPARE(f->navigator.current(), screen::Package);
        auto* package = qobject_cast<PackageState*>(f->navigator.currentState());
        QVERIFY(package);
        QCOMPARE(package->pageKey(), screen::Home);
        f->navigator.clear();

        // ICN "Y" with PAYMENT off leaves no way to buy. The button keeps its "buy" text but turns
        // grey, and pressing it gives the alert instead of a screen.
        doc["USER"]["ICN"] = "Y";
        doc["MAIN_CONFIG"]["PAYMENT"] = "OFF";
        storeDocument(*f->store, doc);
        reread();
        QCOMPARE(h.subscriptionColour(), QStringLiteral("grey"));
        QCOMPARE(h.subscriptionText(), loc(*f, "BuyPremium"));
        h.openSubscription();
        QCOMPARE(f->dialogs.message(), loc(*f, "BuyDisabled"));
        QVERIFY(f->dialogs.barrierDismissible());
    }

    void trialMinutesAndTheOneTimeNotice() {
        Json doc = homeDocument();
        // The fixture's clock is in milliseconds and TEST_TIME in seconds, hence the division.
        const qint64 now = f->now / 1000;
        doc["USER"]["TEST_TIME"] = std::to_string(now + 100);
        doc["USER"]["TEST_CONSUM"] = "2048";
        storeDocument(*f->store, doc);
        HomeState& h = make();
        reread();
        // 100 s is about 1.7 minutes and rounds to 2; the same number is put into the notice.
        QCOMPARE(h.testMinutes(), 2);
        QCOMPARE(h.subscriptionText(), "2 " + loc(*f, "Minutes"));
        QCOMPARE(h.subscriptionColour(), QStringLiteral("blue"));
        QVERIFY(f->dialogs.isOpen());
        // The consumption comes from the previous re-read, which this first one does not have.
        QCOMPARE(f->dialogs.message(), loc(*f, "TestedAlert").replace("{#}", " 2 "));
        QCOMPARE(f->dialogs.icon(), QStringLiteral("timer"));
        // This stored mark keeps the notice to a single showing: the next re-read finds it and
        // opens nothing.
        QCOMPARE(stored(*f, "TestedAlert"), std::string("true"));
        f->dialogs.pressButton();
        reread();
        QVERIFY(!f->dialogs.isOpen());
        QCOMPARE(h.testConsumption(), QStringLiteral("2048"));
    }

    // The trial ends while connected to a test server: one stop and one "OFF" for it.
    void testConnectionEndsAfterItsWindow() {
        // Reports are answered; refreshes get a page that is no document.
        loopback::PageServer service("not a document");
        // Replaces the dead address from init(), because the status reports must reach a server
        // that can count them.
        f->store->setString("URL", serviceUrl(service));
        Json doc = homeDocument();
        const qint64 now = f->now / 1000;
        doc["USER"]["TEST_TIME"] = std::to_string(now + 10);
        storeDocument(*f->store, doc);
        // Marks the trial notice as already shown, so its dialog does not open in the middle of
        // this test.
        f->store->setString("TestedAlert", "true");
        f->store->setString("CustomSelectedServer", "2");
        // Keeps the host's running flag in step with both calls; after the Stop, later re-reads
        // see a stopped core.
        f->host.onCall = [this](const viewhost::MethodCall& call) {
            if (call.method == "Start" || call.method == "Stop")
                f->host.running = call.method == "Start";
        };
        HomeState& h = make();
        h.vpn();
        QTRY_COMPARE(f->host.count("Start"), 1);
        QCOMPARE(stored(*f, "ConnectedServer_ID"), std::string("2"));
        QTRY_VERIFY(h.ready());
        QTRY_COMPARE(reports(service, "ON", "2"), 1);
        // Still inside the 30-second margin: nothing happens.
        f->now = (now + 29) * 1000;
        reread();
        QCOMPARE(f->host.count("Stop"), 0);
        QCOMPARE(h.testMinutes(), 1);
        // Exactly 30 s after the end: the minutes drop to 0 and the test connection is stopped.
        f->now = (now + 40) * 1000;
        reread();
        QTRY_COMPARE(reports(service, "OFF", "2"), 1);
        // One more re-read, with time for late calls, would expose a second stop, a second report
        // or a reconnect.
        reread();
        settle(200);
        QCOMPARE(f->host.count("Stop"), 1);
        QCOMPARE(reports(service, "OFF", "2"), 1);
        QCOMPARE(f->host.count("Start"), 1);
        QCOMPARE(stored(*f, "ConnectedServer_ID"), std::string("<absent>"));
        // The selection is cleared along with the connection record, so the ended test server is
        // not what the next connect would pick.
        QCOMPARE(stored(*f, "CustomSelectedServer"), std::string("<absent>"));
        QCOMPARE(h.connected(), QStringLiteral("false"));
        QCOMPARE(h.testMinutes(), 0);
    }

    // After a trial the document is fetched at once, but once per trial, not at every re-read.
    void trialEndForcesOneRefreshPerTrial() {
        int forced = 0;
        f->refresh = [&forced](QPointer<QObject>, bool force) -> QCoro::Task<bool> {
            forced += force;
            co_return false;
        };
        Json doc = homeDocument();
        const qint64 now = f->now / 1000;
        // 100 s past the end is beyond the 30 s margin, so the trial counts as over from the first
        // re-read.
        doc["USER"]["TEST_TIME"] = std::to_string(now - 100);
        storeDocument(*f->store, doc);
        make();
        for (int i = 0; i < 3; ++i)
            reread();
        QCOMPARE(forced, 1);
        // A screen made later in the same run does not fetch again for the same trial.
        delete home.data();
        // The fixture stays while the state is new, so what remembers the handled trial must live
        // outside the HomeState object.
        make();
        reread();
        QCOMPARE(forced, 1);
        // Another trial that has ended: one more.
        doc["USER"]["TEST_TIME"] = std::to_string(now - 50);
        // The new TEST_TIME is what makes this another trial. Of the two re-reads that follow,
        // only the first adds a refresh.
        storeDocument(*f->store, doc);
        reread();
        reread();
        QCOMPARE(forced, 2);
    }

    void withdrawnConnectedServerIsDisconnected() {
        HomeState& h = make();
        h.vpn();
        QTRY_COMPARE(f->host.count("Start"), 1);
        f->host.running = true;
        QTRY_VERIFY(h.ready());
        reread();
        QCOMPARE(h.connected(), QStringLiteral("true"));
        Json doc = homeDocument();
        // The first server in the document has to be the one connected above, the selected server
        // "1"; withdrawing a different one would not test this rule.
        doc["SERVERS"][0]["status"] = "inactive";
        storeDocument(*f->store, doc);
        reread();
        QTRY_COMPARE(f->host.count("Stop"), 1);
        // The selection goes too, not just the connection record, since it pointed at the
        // withdrawn server.
        QCOMPARE(stored(*f, "CustomSelectedServer"), std::string("<absent>"));
        QCOMPARE(stored(*f, "ConnectedServer_ID"), std::string("<absent>"));
    }

    void pickedServerWhileConnectedReconnects() {
        f->store->setString("ConnectedServer_ID", "1");
        // The selected server differs from the connected one while the core runs: the situation
        // left after picking another server in the list.
        f->store->setString("CustomSelectedServer", "3");
        f->host.running = true;
        // Once stopped, the host must report it; otherwise the start that follows would still find
        // a running core.
        f->host.onCall = [this](const viewhost::MethodCall& call) {
            if (call.method == "Stop")
                f->host.running = false;
        };
        // The page key tells the state that it was opened from the server list, which is what
        // makes the re-read act on the changed selection.
        HomeState& h = make("Server");
        reread();
        QTRY_COMPARE(f->host.count("Start"), 1);
        QCOMPARE(f->host.count("Stop"), 1);
        QCOMPARE(stored(*f, "ConnectedServer_ID"), std::string("3"));
        // The key is used up by the reconnect, so later re-reads do not repeat it.
        QCOMPARE(h.pageKey(), QString());
        // The stop comes first; the new start only after the 1.5-second wait.
        const auto methods = f->host.methods();
        const auto stop = std::find(methods.begin(), methods.end(), "Stop");
        // Searching from the Stop onwards means a Start recorded before it would not count. With
        // no Stop at all the search begins at the end and fails.
        QVERIFY(std::find(stop, methods.end(), "Start") != methods.end());
        QVERIFY(std::count(f->delays.begin(), f->delays.end(), 1500) >= 1);
    }

    void noticeOnceAndUpdateOfferAtTheNextReread() {
        Json doc = homeDocument();
        doc["MAIN_CONFIG"]["NOTICES_STATUS"] = "ACTIVE";
        // The id is a number here and a string in waitsWhileCovered; both forms have to work, and
        // the id is stored as text.
        doc["MAIN_CONFIG"]["NOTICES_ID"] = 7;
        // The notice travels as Base64 of UTF-8, and the non-Latin text would come out garbled if
        // either step of the decoding went wrong.
        doc["MAIN_CONFIG"]["NOTICES_TEXT"] = textcodec::base64Encode("سلام notice");
        doc["MAIN_CONFIG"]["VERSION"] = "2.0.0.1";
        storeDocument(*f->store, doc);
        HomeState& h = make({}, "1.9.9.9");
        reread();
        QCOMPARE(f->dialogs.message(), QStringLiteral("سلام notice"));
        QCOMPARE(stored(*f, "NOTICES_ID"), std::string("7"));
        QVERIFY(h.alertOpen());
        reread();  // the notice is still open: no update offer over it
        QCOMPARE(f->dialogs.message(), QStringLiteral("سلام notice"));
        // The offer held back by the open notice must not be marked as made, or it would never be
        // shown at the next re-read.
        QVERIFY(!f->store->contains("VERSION_ID"));
        f->dialogs.pressButton();
        QVERIFY(!h.alertOpen());
        reread();
        QCOMPARE(f->dialogs.message(), loc(*f, "VersionText"));
        QCOMPARE(f->store->getInt("VERSION_ID").value_or(0), 2001);
        f->dialogs.pressButton();
        QCOMPARE(f->platform.opened, QStringList{"https://example.invalid/get"});
        reread();
        QVERIFY(!f->dialogs.isOpen());

        // 1.9.9.9 is no newer than 1.9.9 build 9.
        doc["MAIN_CONFIG"]["VERSION"] = "1.9.9.9";
        storeDocument(*f->store, doc);
        // Without the remembered offer, the comparison with the program's own version is the only
        // thing left that can hold the offer back.
        f->store->remove("VERSION_ID");
        reread();
        QVERIFY(!f->dialogs.isOpen());
    }

    void forcedRefreshIsTriedSixTimesInAll() {
        // Answers every request with a page that is no document, so each refresh fails.
        loopback::PageServer service("not a document");
        f->store->setString("URL", "http://127.0.0.1:" + std::to_string(service.port()) + "/");
        // The first try is followed by five more.
        make().uPDATE(true);
        QTRY_COMPARE(service.served, 6);
        // Waits on after the sixth request, because reaching 6 alone would not show that a seventh
        // never comes.
        settle(300);
        QCOMPARE(service.served, 6);
        // The counter is back at 0 when the tries are used up, so the next forced refresh starts
        // with its full number.
        QCOMPARE(f->counters.homeUpdateRetries, 0);
    }

    // The two gaps lie on either side of one second; the exact edge is left open.
    void backRequestsEndTheProgramOnlyWhenClose_data() {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("ends");
        QTest::newRow("900 ms") << 900 << true;
        QTest::newRow("1100 ms") << 1100 << false;
    }
    void backRequestsEndTheProgramOnlyWhenClose() {
        QFETCH(int, gapMs);
        QFETCH(bool, ends);
        HomeState& h = make();
        f->navigator.registerScreen("Home", QUrl(),
                                    [&](const QVariantMap&) { return home.data(); });
        f->navigator.openOnTop("Home");
        // The first request is taken by Home without ending anything; it only starts the time
        // within which a second one counts.
        QVERIFY(f->navigator.requestBack());
        QVERIFY(!f->exitCode);
        f->now += gapMs;
        f->navigator.requestBack();
        QCOMPARE(f->exitCode.has_value(), ends);
        if (ends)
            QCOMPARE(*f->exitCode, 0);
        QCOMPARE(f->navigator.current(), QStringLiteral("Home"));
        (void)h;
    }

    void reloadFailureNoticeClosesItself() {
        HomeState& h = make();
        QStringList shown;
        // The alert opens and closes again before the test could look at it, so its text is
        // collected from the change signal while it is open.
        connect(&f->dialogs, &DialogService::changed, this, [&] {
            if (f->dialogs.isOpen())
                shown << f->dialogs.message();
        });
        QSignalSpy closed(&f->dialogs, &DialogService::closed);
        h.uPDATEBUTTON();
        // Read straight after the call: the busy state is set before the first wait, not once the
        // refresh is under way.
        QVERIFY(h.updating());
        // The clock is the test's, so the 3 seconds pass at once.
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(shown, QStringList{loc(*f, "MainError")});
        QCOMPARE(std::count(f->delays.begin(), f->delays.end(), 3000), 1);
        QVERIFY(!f->dialogs.isOpen());
        QVERIFY(!h.alertOpen());
        QVERIFY(!h.updating());
    }

    // Under another screen Home waits: no re-read, no forced refresh and no card over that
    // screen's own; back on top it re-reads at once.
    void waitsWhileCovered() {
        int forced = 0;
        f->refresh = [&forced](QPointer<QObject>, bool force) -> QCoro::Task<bool> {
            forced += force;
            co_return false;
        };
        HomeState& h = make();
        f->navigator.registerScreen("Home", QUrl(),
                                    [&](const QVariantMap&) { return home.data(); });
        f->navigator.registerScreen("Cover", QUrl(),
                                    [](const QVariantMap&) { return new QObject; });
        // Home has to be the navigator's top screen before it is opened, so that putting Cover
        // over it is seen as being covered.
        f->navigator.openOnTop("Home");
        h.open();
        settle();
        f->navigator.openOnTop("Cover");
        QVERIFY(!h.tickerActive());
        bool retried = false;
        // Stands for a dialog of the covering screen. If Home opened a card now, it would replace
        // this one and the retry action would be lost.
        f->dialogs.showMessage("Try again?", "Retry", "error_outline", [&] { retried = true; });

        // Meanwhile a notice arrives and the trial ends; everything that could act on it runs.
        Json doc = homeDocument();
        doc["USER"]["TEST_TIME"] = std::to_string(f->now / 1000 - 100);
        doc["MAIN_CONFIG"]["NOTICES_STATUS"] = "ACTIVE";
        doc["MAIN_CONFIG"]["NOTICES_ID"] = "7";
        doc["MAIN_CONFIG"]["NOTICES_TEXT"] = textcodec::base64Encode("news");
        storeDocument(*f->store, doc);
        // 7 s is past the six-second limit between re-reads, so the tick below is due and being
        // covered is the one thing that holds it back.
        f->now += 7000;
        h.tick();
        h.getConfigs();
        h.uPDATE(true);
        h.uPDATEBUTTON();
        h.applicationStateChanged(Qt::ApplicationActive);
        settle(200);
        QCOMPARE(forced, 2);  // the two asked for above, not repeated
        QVERIFY(!h.tickerActive());
        // The notice is not marked as seen while it cannot be shown, which is why it still appears
        // after the return.
        QVERIFY(!f->store->contains("NOTICES_ID"));
        QCOMPARE(f->dialogs.message(), QStringLiteral("Try again?"));
        f->dialogs.pressButton();
        QVERIFY(retried);

        // Uncovering Home is enough to start the re-read; no tick is sent here.
        f->navigator.pop();
        QTRY_COMPARE(f->dialogs.message(), QStringLiteral("news"));
        QCOMPARE(forced, 3);  // the trial's end
        QVERIFY(h.tickerActive());
    }

    void rereadAtMostEverySixSecondsAndNotWhileAway() {
        HomeState& h = make();
        h.open();
        settle();
        // Each re-read asks the host whether the core is running, so this count serves as the
        // number of re-reads.
        const int first = f->host.count("IsRunning");
        QVERIFY(first >= 1);
        QVERIFY(h.tickerActive());
        f->now += 5000;
        h.tick();
        settle();
        QCOMPARE(f->host.count("IsRunning"), first);
        // Six seconds in all since the first re-read: the limit itself already counts as due.
        f->now += 1000;
        h.tick();
        settle();
        QVERIFY(f->host.count("IsRunning") > first);
        // Leaving the foreground stops the ticker, and coming back starts it again without a new
        // open().
        h.applicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(!h.tickerActive());
        h.applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(h.tickerActive());
    }
};

QTEST_MAIN(HomeStateTest)
#include "tst_home_state.moc"

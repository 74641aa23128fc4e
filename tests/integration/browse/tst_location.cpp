// The location screen against a scripted service (headers, answers, failures, closing) and
// against the development service (the connected server's country).

#include <QTest>

#include "app_fixture.h"
#include "connection/browse/browse_screens.h"
#include "connection/browse/location_state.h"
#include "devservice_fixture.h"
#include "loopback.h"
#include "run_task.h"
#include "scripted_service.h"
#include "test_tls.h"

namespace {

// Drives the location screen's state object, mostly against a scripted local service and once
// against a development service process. A fresh application fixture and scripted service are
// built before each test, and the stored base address points the client at that service. A typical
// test sets the reply body, opens the screen, runs whois() to its end and then reads the five
// texts, the loading flag, the alert dialog and the requests the service recorded. Where a request
// has to stay in flight, start() is used instead and the test polls.
const char kWhois[] =
    "{\"ip\":\"203.0.113.7\",\"country\":\"Germany\",\"city\":\"Frankfurt\","
    "\"region\":\"Hesse\",\"isp\":\"Example Carrier\"}";

// Only STATUS varies between replies, so a different outcome for "SUC" and "ERR" comes from the
// status alone. The text goes into the JSON unescaped.
std::string answer(const std::string& status) {
    return "{\"STATUS\":\"" + status + "\",\"MESSAGE\":\"\",\"WHOIS\":" + kWhois + "}";
}

}  // namespace

class LocationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<ScriptedService> m_service;

    // Also called a second time by the development service test, with its own options. Home gets a
    // bare QObject as its state: it only has to exist as a place for the navigator to go back to.
    void setUp(AppFixture::Options options = {}) {
        m_app = std::make_unique<AppFixture>(std::move(options));
        registerBrowseScreens(m_app->services());
        m_app->navigator.registerScreen("Home", QUrl("qrc:/none.qml"),
                                        [](const QVariantMap&) { return new QObject; });
    }
    // The cast gives null when the screen now on top has another kind of state.
    LocationState* open() {
        m_app->navigator.openOnTop("Location");
        return qobject_cast<LocationState*>(m_app->navigator.currentState());
    }
    // Expected order: ip, country, city, region, isp. A failed QCOMPARE returns from this helper
    // only, so the calling test is marked failed but runs on.
    void values(LocationState* s, const QStringList& expected) {
        QCOMPARE((QStringList{s->ip(), s->country(), s->city(), s->region(), s->isp()}), expected);
    }

private slots:
    void init() {
        setUp();
        m_service = std::make_unique<ScriptedService>();
        m_app->store->setString(pref::kUrl, m_service->baseUrl().toStdString());
    }
    void cleanup() {
        // The client goes before the service it talks to, so the service outlives any request
        // still open.
        m_app.reset();
        m_service.reset();
    }

    void disconnectedSendsAnEmptyServerId() {
        m_service->body = answer("SUC");
        LocationState* state = open();
        // The screen counts as loading from the moment it opens, before whois() has run.
        QVERIFY(state->loading());
        values(state, {"-", "-", "-", "-", "-"});
        runTask(state->whois());
        QCOMPARE(m_service->paths, QList<QByteArray>{"/api/ip"});
        const auto& headers = m_service->requests.first();
        // Checked apart from the value, because value() for a missing header would give an empty
        // text too.
        QVERIFY(headers.contains("serverid"));
        QCOMPARE(headers.value("serverid"), QByteArray());
        QCOMPARE(headers.value("token"), QByteArray("null"));
        QCOMPARE(headers.value("app"), QByteArray("WINDOWS"));
        QCOMPARE(headers.value("cache-control"), QByteArray("no-cache"));
        QVERIFY(!headers.value("deviceid").isEmpty());
        QVERIFY(!state->loading());
        values(state, {"203.0.113.7", "Germany", "Frankfurt", "Hesse", "Example Carrier"});
        QVERIFY(!m_app->dialogs.isOpen());
    }

    void connectedSendsTheConnectedId_data() {
        QTest::addColumn<QString>("recorded");  // "" = no record
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("recorded server") << "6" << QByteArray("6");
        QTest::newRow("no record") << "" << QByteArray("null");
    }
    void connectedSendsTheConnectedId() {
        QFETCH(QString, recorded);
        QFETCH(QByteArray, sent);
        m_app->host.running = true;
        // Without a record the key stays unset and the header carries "null", unlike the empty
        // text sent while disconnected.
        if (!recorded.isEmpty())
            m_app->store->setString(pref::kConnectedServerId, recorded.toStdString());
        m_app->store->setProtected(pref::kToken, "tok-123");
        m_service->body = answer("SUC");
        runTask(open()->whois());
        QCOMPARE(m_service->requests.first().value("serverid"), sent);
        QCOMPARE(m_service->requests.first().value("token"), QByteArray("tok-123"));
    }

    void otherStatusShowsTheValuesAndTheAlert() {
        m_service->body = answer("ERR");
        LocationState* state = open();
        runTask(state->whois());
        // An error status does not discard the WHOIS part: the texts are filled in and loading
        // ends, and the alert opens as well.
        values(state, {"203.0.113.7", "Germany", "Frankfurt", "Hesse", "Example Carrier"});
        QVERIFY(!state->loading());
        QVERIFY(m_app->dialogs.isOpen());
        QCOMPARE(m_app->dialogs.message(), m_app->localization.translate("MainError"));
        QCOMPARE(m_app->dialogs.buttonText(), m_app->localization.translate("CheckNetwork"));
        QCOMPARE(m_app->dialogs.slideMs(), 700);
    }

    void replyWithoutTheTextsChangesNothing() {
        // The ip is good, but country is a number and three texts are missing. The ip stays "-"
        // too, so the five are taken together or not at all.
        m_service->body = "{\"STATUS\":\"SUC\",\"WHOIS\":{\"ip\":\"203.0.113.7\",\"country\":7}}";
        LocationState* state = open();
        runTask(state->whois());
        QVERIFY(state->loading());
        values(state, {"-", "-", "-", "-", "-"});
        QVERIFY(m_app->dialogs.isOpen());
    }

    void retryAsksAgainAndTapOutsideDoesNot() {
        m_service->body = "this is not coded";
        LocationState* state = open();
        runTask(state->whois());
        QVERIFY(m_app->dialogs.isOpen());
        QVERIFY(state->loading());

        m_service->body = answer("SUC");
        // The button itself starts the second request, so there is no task to run here and the
        // test polls for the result.
        m_app->dialogs.pressButton();
        QTRY_COMPARE(m_service->requests.size(), 2);
        QTRY_VERIFY(!state->loading());
        QCOMPARE(state->country(), QStringLiteral("Germany"));
        QVERIFY(!m_app->dialogs.isOpen());

        m_service->body = answer("ERR");
        runTask(state->whois());
        QVERIFY(m_app->dialogs.isOpen());
        m_app->dialogs.tapBarrier();
        // A request that must not come cannot be polled for, so a wrong one gets 200 ms to show up
        // as number four.
        QTest::qWait(200);
        QCOMPARE(m_service->requests.size(), 3);
    }

    void noServiceShowsTheAlert() {
        // Replaces the address stored by init() with a port on which nothing listens.
        m_app->store->setString(
            pref::kUrl,
            QStringLiteral("http://127.0.0.1:%1/").arg(loopback::freePort()).toStdString());
        LocationState* state = open();
        runTask(state->whois());
        QVERIFY(state->loading());
        QCOMPARE(m_app->dialogs.buttonText(), m_app->localization.translate("CheckNetwork"));
    }

    void closingCancelsWithoutAnAlert() {
        m_service->hold = true;
        LocationState* state = open();
        // Not run through runTask(), which would wait for an answer the service is holding back.
        state->start();
        QTRY_COMPARE(m_service->requests.size(), 1);
        QVERIFY(m_app->navigator.requestBack());  // back request: a fresh home screen
        QCOMPARE(m_app->navigator.stack(), QStringList{"Home"});
        QTRY_COMPARE(m_service->droppedWhileHeld, 1);
        QTest::qWait(200);
        QVERIFY(!m_app->dialogs.isOpen());
    }

    // The development service answers with the connected exit server's country.
    void developmentServiceNamesTheConnectedServer() {
        TestTls tls;
        DevServiceProcess dev(tls);
        QVERIFY2(dev.start({}), qPrintable(dev.error()));
        // Dropped first, since assigning in setUp() would build the new fixture while the old one
        // still exists.
        m_app.reset();
        setUp({.caCertificates = {tls.ca()}});
        // The rebuilt fixture has a new store, so the address set in init() is gone and must be
        // set again.
        m_app->store->setString(pref::kUrl, dev.baseUrl().toStdString());
        // Server 7 of the service's catalogue stands in Sweden.
        const std::string id = "7";

        LocationState* disconnected = open();
        runTask(disconnected->whois());
        QCOMPARE(disconnected->country(), QStringLiteral("Local network"));

        m_app->host.running = true;
        m_app->store->setString(pref::kConnectedServerId, id);
        LocationState* connected = open();
        runTask(connected->whois());
        QCOMPARE(connected->country(), QStringLiteral("Sweden"));
        // The country alone could fit another server; the id in the carrier name pins it to server
        // 7.
        QCOMPARE(connected->isp().toStdString(), "Tovren exit server " + id);
        QVERIFY(!m_app->dialogs.isOpen());
    }
};

QTEST_MAIN(LocationTest)
#include "tst_location.moc"

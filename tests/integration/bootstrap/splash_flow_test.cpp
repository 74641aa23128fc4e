// The splash screen's discovery, fetch and hand-over against the development service.

#include <QtTest>
#include <memory>

#include "bootstrap/onboarding_state.h"
#include "bootstrap/select_lang_state.h"
#include "bootstrap/splash_screen_state.h"
#include "flow_fixture.h"
#include "loopback.h"

using Json = nlohmann::ordered_json;

class SplashFlowTest : public QObject {
    Q_OBJECT

    TestTls m_tls;
    std::unique_ptr<DevServiceProcess> m_service;
    QString m_base;

    QString bootstrapUrl() const { return m_base + QStringLiteral("index/url"); }
    QString closedUrl() const {
        return QStringLiteral("https://127.0.0.1:%1/index/url").arg(loopback::freePort());
    }
    void control(const QString& path, const Json& body) {
        QCOMPARE(::control(m_tls, m_base, path, body).value("ok", false), true);
    }
    // A returning user who chose a language and saw the slides.
    static void returning(Flow& f, bool signedIn) {
        f.store->setString(pref::kSelectedLang, "en");
        f.store->setString(pref::kSliderShowedAgo, "YES");
        if (signedIn)
            f.store->setProtected(pref::kToken, "token-of-a-signed-in-user");
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_tls.error().isEmpty(), qPrintable(m_tls.error()));
        m_service = std::make_unique<DevServiceProcess>(m_tls);
        QVERIFY2(m_service->start({}), qPrintable(m_service->error()));
        m_base = m_service->baseUrl();
    }
    void init() { control(QStringLiteral("reset"), Json::object()); }

    void firstStartStoresTheDocumentAndAsksForALanguage() {
        Flow f(Flow::at(m_tls, {bootstrapUrl()}));
        f.openSplash();
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("SelectLang"), 20000);
        QCOMPARE(QString::fromStdString(f.text(pref::kUrl)), m_base);
        const auto doc = f.document();
        QVERIFY(doc);
        QVERIFY(doc->contains("MAIN_CONFIG") && doc->contains("SERVERS"));
        // Kept scrambled, not in clear.
        QVERIFY(f.store->getString(pref::kConfig).value_or("").find("MAIN_CONFIG") ==
                std::string::npos);
        QCOMPARE(f.stamp(pref::kUpdatedTimeStamp), f.now);
        QCOMPARE(f.stamp(pref::kFirstInstallTime), f.now);
        QVERIFY(!f.dialogs.isOpen());
    }

    // The first address refuses connections, the second answers an HTML page; the third is used.
    void failingBootstrapAddressesAreSkipped() {
        control(QStringLiteral("fault"), fault(QStringLiteral("index/url"), "garbage", 1));
        Flow f(Flow::at(m_tls, {closedUrl(), bootstrapUrl(), bootstrapUrl()}));
        f.openSplash();
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("SelectLang"), 20000);
        QCOMPARE(QString::fromStdString(f.text(pref::kUrl)), m_base);
        // The HTML answer was served (and so skipped).
        const Json state = controlGet(m_tls, m_base, QStringLiteral("state"));
        QVERIFY2(state.value("faults", Json::array()).empty(), state.dump().c_str());
    }

    // The first address takes the request and never answers: the bootstrap limits end the wait
    // and the next address is used.
    void silentBootstrapAddressIsLeftAtItsLimit() {
        loopback::SilentServer silent;
        Flow::Options options = Flow::at(m_tls, {silent.url(), bootstrapUrl()});
        options.transport.bootstrapLimits = {std::chrono::milliseconds(1500),
                                             std::chrono::milliseconds(500)};
        Flow f(options);
        f.openSplash();
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("SelectLang"), 20000);
        QCOMPARE(silent.accepted, 1);
        QVERIFY(silent.received.startsWith("GET / HTTP/1.1"));
        QCOMPARE(QString::fromStdString(f.text(pref::kUrl)), m_base);
    }

    // The answer of a bootstrap address is trimmed before it is checked and stored; a plain-http
    // main URL is refused (every later request would carry the identity and token in clear).
    void bootstrapAnswerIsTrimmedAndMustBeHttps_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<bool>("https");
        QTest::newRow("newline") << QByteArray() << QByteArray("\n") << true;
        QTest::newRow("bom, spaces, crlf")
            << QByteArray("\xEF\xBB\xBF  ") << QByteArray(" \r\n") << true;
        QTest::newRow("plain http") << QByteArray() << QByteArray() << false;
    }
    void bootstrapAnswerIsTrimmedAndMustBeHttps() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(bool, https);
        QByteArray mainUrl = m_base.toUtf8();
        if (!https)
            mainUrl.replace("https://", "http://");
        loopback::PageServer page(before + mainUrl + after);
        Flow f(Flow::at(m_tls, {QStringLiteral("http://127.0.0.1:%1/").arg(page.port())}));
        f.openSplash();
        if (https) {
            QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("SelectLang"), 20000);
            QCOMPARE(QString::fromStdString(f.text(pref::kUrl)), m_base);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(f.dialogs.isOpen(), 20000);
            QCOMPARE(f.dialogs.message(), f.localization.translate("NoNetwork"));
            QVERIFY(!f.store->contains(pref::kUrl));
        }
        QCOMPARE(page.served, 1);
    }

    // The configuration request outlives its limit: the stored document is used, as for any
    // other failure of that request.
    void slowConfigurationFallsBackToTheStoredDocument() {
        Flow::Options options = Flow::at(m_tls, {bootstrapUrl()});
        options.transport.bootstrapLimits = {std::chrono::milliseconds(1500),
                                             std::chrono::milliseconds(1000)};
        Flow f(options);
        returning(f, true);
        f.openSplash();
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("Home"), 20000);
        const int64_t fetchedAt = f.stamp(pref::kUpdatedTimeStamp);

        control(QStringLiteral("fault"),
                Json{{"path", "api"}, {"kind", "slow"}, {"delay_ms", 8000}});
        f.now += 3600000;
        f.openSplash();
        QCOMPARE(f.navigator.current(), QStringLiteral("SplashScreen"));
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("Home"), 5000);
        // Reached on the stored document: the slow answer was not waited for.
        QCOMPARE(f.stamp(pref::kUpdatedTimeStamp), fetchedAt);
        QVERIFY(!f.dialogs.isOpen());
    }

    // An earlier run stored the URL and the document; now nothing answers. A signed-in user
    // still reaches the home screen with the stored document.
    void offlineAfterASuccessfulRunReachesHome() {
        Flow f(Flow::at(m_tls, {bootstrapUrl()}));
        returning(f, true);
        f.openSplash();
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("Home"), 20000);
        const std::string storedConfig = f.store->getString(pref::kConfig).value_or("");
        const int64_t fetchedAt = f.stamp(pref::kUpdatedTimeStamp);

        control(QStringLiteral("fault"), fault(QStringLiteral("*"), "drop"));
        f.now += 3600000;
        f.openSplash();
        QCOMPARE(f.navigator.current(), QStringLiteral("SplashScreen"));
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("Home"), 20000);
        QCOMPARE(f.store->getString(pref::kConfig).value_or(""), storedConfig);
        QCOMPARE(f.stamp(pref::kUpdatedTimeStamp), fetchedAt);
        QVERIFY(!f.dialogs.isOpen());
    }

    void offlineFirstStartShowsNoNetworkUntilItsButtonIsUsed() {
        control(QStringLiteral("fault"), fault(QStringLiteral("*"), "drop"));
        Flow f(Flow::at(m_tls, {bootstrapUrl(), closedUrl()}));
        f.openSplash();
        QTRY_VERIFY_WITH_TIMEOUT(f.dialogs.isOpen(), 20000);
        QCOMPARE(f.dialogs.message(), f.localization.translate("NoNetwork"));
        QCOMPARE(f.dialogs.buttonText(), f.localization.translate("CheckNetwork"));
        QCOMPARE(f.dialogs.icon(), QStringLiteral("wifi"));
        QCOMPARE(f.dialogs.slideMs(), 700);
        // Neither the barrier nor a back request closes it.
        f.dialogs.tapBarrier();
        QVERIFY(f.dialogs.back());
        QVERIFY(f.dialogs.isOpen());
        QVERIFY(!f.store->contains(pref::kUrl));
        QVERIFY(!f.store->contains(pref::kConfig));

        control(QStringLiteral("fault"), fault(QStringLiteral("*"), "none"));
        f.dialogs.pressButton();
        QVERIFY(!f.dialogs.isOpen());
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("SelectLang"), 20000);
        QCOMPARE(QString::fromStdString(f.text(pref::kUrl)), m_base);
    }

    // With a tunnel interface up the dialog sends the user to the VPN settings. Discovery starts
    // over when the window comes back to the foreground, or at once when it never left it (no
    // settings window took the foreground, as on Linux).
    void foreignVpnDialogLeadsToTheSettingsAndStartsOver_data() {
        QTest::addColumn<bool>("stillActive");
        QTest::newRow("settings took the foreground") << false;
        QTest::newRow("window still active") << true;
    }
    void foreignVpnDialogLeadsToTheSettingsAndStartsOver() {
        QFETCH(bool, stillActive);
        control(QStringLiteral("fault"), fault(QStringLiteral("*"), "drop"));
        Flow f(Flow::at(m_tls, {bootstrapUrl()}));
        f.platform.interfaces << QStringLiteral("tun0");
        f.openSplash();
        QTRY_VERIFY_WITH_TIMEOUT(f.dialogs.isOpen(), 20000);
        QCOMPARE(f.dialogs.message(), f.localization.translate("DisconnectAnotherVpnError"));
        QCOMPARE(f.dialogs.buttonText(), f.localization.translate("GoToSettings"));
        QCOMPARE(f.dialogs.icon(), QStringLiteral("vpn_key_off"));
        f.dialogs.tapBarrier();
        QVERIFY(f.dialogs.isOpen());

        auto* splash = qobject_cast<SplashScreenState*>(f.navigator.currentState());
        QVERIFY(splash);
        splash->onResumed();  // not back from the settings yet: nothing happens
        // The user switched the other VPN off meanwhile.
        control(QStringLiteral("fault"), fault(QStringLiteral("*"), "none"));
        f.platform.interfaces.removeAll(QStringLiteral("tun0"));
        f.platform.active = stillActive;
        f.dialogs.pressButton();
        QVERIFY(splash->returningFromSettings());
        QTRY_COMPARE(f.host.count("OpenVpnSetting"), 1);
        QCOMPARE(f.delays, std::vector<qint64>{700});
        if (!stillActive) {
            QTest::qWait(300);
            QCOMPARE(f.navigator.current(), QStringLiteral("SplashScreen"));
            QVERIFY(!f.dialogs.isOpen());
            QVERIFY(splash->returningFromSettings());
            splash->onResumed();
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("SelectLang"), 20000);
    }

    // Without a device identifier no document can be fetched; the user gets the dialog with its
    // retry instead of an endless splash.
    void missingDeviceIdentifierShowsTheRetryDialog() {
        Flow f(Flow::at(m_tls, {bootstrapUrl()}, ""));
        f.openSplash();
        QTRY_VERIFY_WITH_TIMEOUT(f.dialogs.isOpen(), 20000);
        QCOMPARE(f.dialogs.message(), f.localization.translate("NoNetwork"));
        QCOMPARE(QString::fromStdString(f.text(pref::kUrl)), m_base);  // discovery worked
        f.dialogs.pressButton();
        QVERIFY(!f.dialogs.isOpen());
        f.idSource.m_id = "TEST-DEVICE-0001";  // the host answers now
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("SelectLang"), 20000);
    }

    void cacheCleanUpFollowsClearCache_data() {
        constexpr qint64 day = 86400000;
        QTest::addColumn<QString>("clearCache");
        QTest::addColumn<qint64>("sinceLastClean");
        QTest::addColumn<bool>("cleans");
        QTest::newRow("FALSE, long ago") << "FALSE" << 400 * day << false;
        QTest::newRow("false, long ago") << "false" << 400 * day << false;
        QTest::newRow("3, two days ago") << "3" << 2 * day << false;
        QTest::newRow("3, four days ago") << "3" << 4 * day << true;
        QTest::newRow("TRUE, a day and a minute ago") << "TRUE" << day + 60000 << true;
        QTest::newRow("TRUE, half a day ago") << "TRUE" << day / 2 << false;
    }
    void cacheCleanUpFollowsClearCache() {
        QFETCH(QString, clearCache);
        QFETCH(qint64, sinceLastClean);
        QFETCH(bool, cleans);
        control(QStringLiteral("document"),
                Json{{"MAIN_CONFIG", {{"CLEAR_CACHE", clearCache.toStdString()}}}});
        Flow f(Flow::at(m_tls, {bootstrapUrl()}));
        returning(f, true);
        const qint64 lastClean = f.now - sinceLastClean;
        f.store->setInt(pref::kCleanTimeStamp, lastClean);
        QSignalSpy measured(f.ping.get(), &PingConfig::finished);
        f.openSplash();
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("Home"), 20000);
        QCOMPARE(f.host.count("Splash"), cleans ? 1 : 0);
        QCOMPARE(f.stamp(pref::kCleanTimeStamp), cleans ? f.now : lastClean);
        // A signed-in user's latency measurement starts on the way.
        QTRY_VERIFY_WITH_TIMEOUT(measured.count() >= 1, 20000);
    }

    void signedOutUserWithSlidesSeenGoesToTheSignInChoice() {
        Flow f(Flow::at(m_tls, {bootstrapUrl()}));
        returning(f, false);
        f.openSplash();
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("SelectLogin"), 20000);
        QCOMPARE(f.host.count("Splash"), 0);
    }

    // The service turns the slides on: they are shown until the third slide is reached once.
    void slidesAreShownOnce() {
        Flow f(Flow::at(m_tls, {bootstrapUrl()}));
        f.store->setString(pref::kSelectedLang, "en");
        f.openSplash();
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("MSlider"), 20000);
        auto* slider = qobject_cast<MSliderState*>(f.navigator.currentState());
        QVERIFY(slider);
        QCOMPARE(slider->titles().size(), 3);
        QVERIFY(!slider->titles().at(0).isEmpty());
        slider->onTabChangeCompleted(1);
        QVERIFY(!f.store->contains(pref::kSliderShowedAgo));
        slider->onTabChangeCompleted(2);
        QTRY_COMPARE(f.navigator.current(), QStringLiteral("SelectLogin"));
        QCOMPARE(f.text(pref::kSliderShowedAgo), std::string("YES"));

        f.openSplash();
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("SelectLogin"), 20000);
    }

    // A splash screen that is gone when the answer arrives does nothing more.
    void aClosedSplashScreenStopsSilently() {
        control(QStringLiteral("fault"),
                Json{{"path", "index/url"}, {"kind", "slow"}, {"delay_ms", 500}});
        Flow f(Flow::at(m_tls, {bootstrapUrl()}));
        f.openSplash();
        QTest::qWait(100);
        f.navigator.replaceAll(QStringLiteral("Signin"));
        QTest::qWait(1500);
        QCOMPARE(f.navigator.current(), QStringLiteral("Signin"));
        QVERIFY(!f.store->contains(pref::kUrl));
        QVERIFY(!f.dialogs.isOpen());
    }

    // On a Persian interface, picking English fetches the document in English before going on;
    // picking Persian goes on with the stored one.
    void languageScreenFetchesTheDocumentInThePickedLanguage_data() {
        QTest::addColumn<QString>("pick");
        QTest::addColumn<bool>("fetches");
        QTest::newRow("English") << "en" << true;
        QTest::newRow("Persian") << "fa" << false;
    }
    void languageScreenFetchesTheDocumentInThePickedLanguage() {
        QFETCH(QString, pick);
        QFETCH(bool, fetches);
        Flow::Options options = Flow::at(m_tls, {bootstrapUrl()});
        options.locale = QStringLiteral("fa_IR");
        Flow f(std::move(options));
        f.openSplash();
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("SelectLang"), 20000);
        const std::string persianTitle = f.document()->at("MAIN_CONFIG").value("SLIDE1_TITLE", "");
        ClientRig rig(m_tls, m_base);
        const std::string englishTitle =
            rig.document("en")->at("MAIN_CONFIG").value("SLIDE1_TITLE", "");
        QVERIFY(persianTitle != englishTitle);
        control(QStringLiteral("document"), Json{{"MAIN_CONFIG", {{"VERSION", "8.8.8.8"}}}});

        auto* lang = qobject_cast<SelectLangState*>(f.navigator.currentState());
        QVERIFY(lang);
        lang->pick(pick);
        lang->langCheck();
        QCOMPARE(f.busy.isVisible(), fetches);
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("MSlider"), 20000);
        QVERIFY(!f.busy.isVisible());
        QCOMPARE(f.language.locale(), pick);
        const auto main = f.document()->at("MAIN_CONFIG");
        QCOMPARE(main.value("VERSION", "") == "8.8.8.8", fetches);
        QCOMPARE(main.value("SLIDE1_TITLE", ""), fetches ? englishTitle : persianTitle);
    }

    void twoBackRequestsWithinASecondEndTheProgram() {
        Flow f(Flow::at(m_tls, {closedUrl()}));
        f.openSplash();
        QObject* splash = f.navigator.currentState();
        QVERIFY(f.navigator.requestBack());
        f.now += 1001;
        QVERIFY(f.navigator.requestBack());
        QVERIFY(!f.exitCode);
        f.now += 1000;
        QVERIFY(f.navigator.requestBack());
        QCOMPARE(f.exitCode.value_or(-1), 0);
        QCOMPARE(f.navigator.currentState(), splash);
    }
};

QTEST_MAIN(SplashFlowTest)
#include "splash_flow_test.moc"

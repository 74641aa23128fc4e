// The start-up screens as QML shows them, driven by clicks through the root view.

#include <QQuickItem>
#include <QTest>

#include "app_fixture.h"
#include "bootstrap/select_lang_state.h"
#include "shell/config_document.h"
#include "shell/preference_store.h"
#include "shell/ui/navigator.h"
#include "view_rig.h"

// The tests share one app, so a document or dialog left by one is seen by the next. Expected
// labels are mostly taken from the app's own translate(), which keeps those checks valid in
// whichever language is current.
class BootstrapQmlTest : public QObject {
    Q_OBJECT

    // Nothing answers the bootstrap addresses, so the splash screen stays until told otherwise.
    AppFixture m_app{AppFixture::Options{
        .arguments = {"Tovren", "--bootstrap-url", "https://127.0.0.1:9/index/url"}}};
    ViewRig m_rig{m_app};

    // Searches the whole window, so it also reaches dialogs and screens lower in the stack,
    // preferring a visible item.
    QQuickItem* item(const QString& name) { return m_rig.item(name); }

private slots:
    void initTestCase() { QVERIFY2(m_rig.load(), qPrintable(m_rig.error())); }

    void splashShowsTheLogoTitleAndProgress() {
        QVERIFY(m_rig.open("SplashScreen"));
        QCOMPARE(item("splashTitle")->property("text").toString(),
                 m_app.localization.translate("APPNAME"));
        QVERIFY(item("splashLogo")->isVisible());
        QCOMPARE(item("splashLogo")->width(), 120.0);
        QVERIFY(item("splashProgress")->isVisible());
        // qWait keeps the event loop running, so the attempts to reach the bootstrap address go on
        // during this pause.
        QTest::qWait(2100);  // after the logo's pulse
        m_rig.picture("splash-en");
        // With nothing to reach, the no-network dialog comes up over it.
        QTRY_VERIFY_WITH_TIMEOUT(m_app.dialogs.isOpen(), 15000);
        QCOMPARE(m_app.dialogs.message(), m_app.localization.translate("NoNetwork"));
        // Closed here because the dialog belongs to the shared app and would otherwise still lie
        // over the next test's screen.
        m_app.dialogs.close();
    }

    void languageBoxOpensTheChooserAndAPickFillsIt() {
        QVERIFY(m_rig.open("SelectLang"));
        QVERIFY(m_rig.click(item("languageBox")));
        QTRY_VERIFY(item("customAlertDialog")->isVisible());
        QVERIFY(m_rig.click(item("chooserRow_fa")));
        QTRY_VERIFY(!m_app.dialogs.isOpen());
        // The box shows the language's own name in its own script, so this text is written out
        // instead of being translated.
        QCOMPARE(item("languageBoxText")->property("text").toString(),
                 QString::fromUtf8("\u0641\u0627\u0631\u0633\u06cc"));
    }

    // The next button walks the slides; arriving on the third leaves for the sign-in choice.
    void slidesShowTheirTextsAndLeaveOnTheThird() {
        // The document's keys count slides from 1 and the item names from 0: SLIDE1_TITLE appears
        // in slideTitle0. The third slide has no entry at all, so slideText2 must be empty.
        configdoc::write(*m_app.store,
                         "{\"MAIN_CONFIG\":{\"SLIDER_STATUS\":\"ACTIVE\",\"SLIDE1_TITLE\":"
                         "\"Fast\",\"SLIDE1_TEXT\":\"One tap\",\"SLIDE2_TITLE\":\"Safe\"}}");
        QVERIFY(m_rig.open("MSlider"));
        QCOMPARE(item("slideTitle0")->property("text").toString(), QStringLiteral("Fast"));
        QCOMPARE(item("slideText0")->property("text").toString(), QStringLiteral("One tap"));
        QCOMPARE(item("slideText2")->property("text").toString(), QString());
        m_rig.picture("slides-en");
        QVERIFY(m_rig.click(item("nextButton")));
        QTRY_COMPARE(item("slides")->property("currentIndex").toInt(), 1);
        // One press reaches index 1, the second slide, and the screen stays. Only the next press,
        // which reaches the third, moves on to SelectLogin.
        QCOMPARE(m_app.navigator.current(), QStringLiteral("MSlider"));
        QVERIFY(m_rig.click(item("nextButton")));
        QTRY_COMPARE(m_app.navigator.current(), QStringLiteral("SelectLogin"));
        // Compared without waiting, so the flag must already be stored when the navigator names
        // the new screen. A missing value becomes "" and fails the comparison.
        QCOMPARE(m_app.store->getString(pref::kSliderShowedAgo).value_or(""), std::string("YES"));
    }

    void signInChoiceShowsBothButtons() {
        QVERIFY(m_rig.open("SelectLogin"));
        QCOMPARE(item("signinButton")->property("text").toString(),
                 m_app.localization.translate("SignIN"));
        QCOMPARE(item("signupButton")->property("text").toString(),
                 m_app.localization.translate("SignUP"));
        QCOMPARE(item("selectLoginText")->property("text").toString(),
                 m_app.localization.translate("SignUpText"));
        m_rig.picture("select-login-en");
        // open() left SelectLogin as the only screen, so finding it directly below Signin proves
        // that the click added a screen and did not replace one.
        QVERIFY(m_rig.click(item("signinButton")));
        // The sign-in screen opens on top of the choice and shows.
        QTRY_COMPARE(m_app.navigator.stack().mid(m_app.navigator.stack().size() - 2),
                     (QStringList{"SelectLogin", "Signin"}));
        QVERIFY(m_app.navigator.lastUnknown().isEmpty());
        // Both screens have an item called signinButton, so a search of the whole window could
        // find the one below; onScreen() looks in the top screen only.
        QTRY_VERIFY(m_rig.onScreen("signinButton"));
    }
};

// QTEST_MAIN creates the application object before the test object, which the fixture and rig
// members rely on.
QTEST_MAIN(BootstrapQmlTest)
#include "bootstrap_qml_test.moc"

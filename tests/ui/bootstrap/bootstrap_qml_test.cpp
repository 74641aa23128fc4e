// The start-up screens as QML shows them, driven by clicks through the root view.

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "app_fixture.h"
#include "bootstrap/select_lang_state.h"
#include "module/qml_registration.h"
#include "shell/config_document.h"
#include "shell/preference_store.h"
#include "shell/ui/navigator.h"

class BootstrapQmlTest : public QObject {
    Q_OBJECT

    // Nothing answers the bootstrap addresses, so the splash screen stays until told otherwise.
    AppFixture m_app{AppFixture::Options{
        .arguments = {"Tovren", "--bootstrap-url", "https://127.0.0.1:9/index/url"}}};
    QQuickView* m_view = nullptr;

    // Searches the visual tree too: items a Repeater makes are not QObject children.
    static QQuickItem* find(QQuickItem* from, const QString& name) {
        if (from->objectName() == name)
            return from;
        for (QQuickItem* child : from->childItems())
            if (QQuickItem* found = find(child, name))
                return found;
        return from->findChild<QQuickItem*>(name);
    }
    QQuickItem* item(const QString& name) { return find(m_view->rootObject(), name); }
    void click(QQuickItem* target) {
        QVERIFY(target);
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_view, Qt::LeftButton, {}, centre.toPoint());
    }
    void open(const char* name) {
        QVERIFY(m_app.navigator.replaceAll(QString::fromLatin1(name)));
        QTRY_VERIFY(item(QString::fromLatin1(name)));
        QTRY_VERIFY(!item("navigatorStack")->property("busy").toBool());
    }

    // Pictures for the docs when TOVREN_SCREENS_DIR names a folder (run under Xvfb for shadows).
    void snap(const QString& name) {
        const QString dir = qEnvironmentVariable("TOVREN_SCREENS_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(400);
        m_view->grabWindow().save(dir + "/" + name + ".png");
    }

private slots:
    void initTestCase() {
        const QString assets = qEnvironmentVariable("TOVREN_SOURCE_DIR") + "/assets";
        registerFonts(assets + "/fonts");
        m_view = new QQuickView;
        registerApp(*m_view->engine(), m_app.services(), assets);
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->resize(360, 600);
        m_view->setSource(QUrl(kRootView));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
    }
    void cleanupTestCase() {
        m_app.navigator.clear();
        delete m_view;
    }

    void splashShowsTheLogoTitleAndProgress() {
        open("SplashScreen");
        QCOMPARE(item("splashTitle")->property("text").toString(),
                 m_app.localization.translate("APPNAME"));
        QVERIFY(item("splashLogo")->isVisible());
        QCOMPARE(item("splashLogo")->width(), 120.0);
        QVERIFY(item("splashProgress")->isVisible());
        QTest::qWait(2100);  // after the logo's pulse
        snap("splash-en");
        // With nothing to reach, the no-network dialog comes up over it.
        QTRY_VERIFY_WITH_TIMEOUT(m_app.dialogs.isOpen(), 15000);
        QCOMPARE(m_app.dialogs.message(), m_app.localization.translate("NoNetwork"));
        m_app.dialogs.close();
    }

    void languageBoxOpensTheChooserAndAPickFillsIt() {
        open("SelectLang");
        click(item("languageBox"));
        QTRY_VERIFY(item("customAlertDialog")->isVisible());
        click(item("chooserRow_fa"));
        QTRY_VERIFY(!m_app.dialogs.isOpen());
        QCOMPARE(item("languageBoxText")->property("text").toString(),
                 QString::fromUtf8("\u0641\u0627\u0631\u0633\u06cc"));
    }

    // The next button walks the slides; arriving on the third leaves for the sign-in choice.
    void slidesShowTheirTextsAndLeaveOnTheThird() {
        configdoc::write(*m_app.store,
                         "{\"MAIN_CONFIG\":{\"SLIDER_STATUS\":\"ACTIVE\",\"SLIDE1_TITLE\":"
                         "\"Fast\",\"SLIDE1_TEXT\":\"One tap\",\"SLIDE2_TITLE\":\"Safe\"}}");
        open("MSlider");
        QCOMPARE(item("slideTitle0")->property("text").toString(), QStringLiteral("Fast"));
        QCOMPARE(item("slideText0")->property("text").toString(), QStringLiteral("One tap"));
        QCOMPARE(item("slideText2")->property("text").toString(), QString());
        snap("slides-en");
        click(item("nextButton"));
        QTRY_COMPARE(item("slides")->property("currentIndex").toInt(), 1);
        QCOMPARE(m_app.navigator.current(), QStringLiteral("MSlider"));
        click(item("nextButton"));
        QTRY_COMPARE(m_app.navigator.current(), QStringLiteral("SelectLogin"));
        QCOMPARE(m_app.store->getString(pref::kSliderShowedAgo).value_or(""), std::string("YES"));
    }

    void signInChoiceShowsBothButtons() {
        open("SelectLogin");
        QCOMPARE(item("signinButton")->property("text").toString(),
                 m_app.localization.translate("SignIN"));
        QCOMPARE(item("signupButton")->property("text").toString(),
                 m_app.localization.translate("SignUP"));
        QCOMPARE(item("selectLoginText")->property("text").toString(),
                 m_app.localization.translate("SignUpText"));
        snap("select-login-en");
        click(item("signinButton"));
        // The sign-in screen belongs to another area: it opens on top, or is reported unknown.
        QTRY_VERIFY(m_app.navigator.current() == QLatin1String("Signin") ||
                    m_app.navigator.lastUnknown() == QLatin1String("Signin"));
    }
};

QTEST_MAIN(BootstrapQmlTest)
#include "bootstrap_qml_test.moc"

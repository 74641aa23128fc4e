// The root view and the language screen as QML shows them, driven through the services.

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include "app_fixture.h"
#include "app_language.h"
#include "dialog_service.h"
#include "localization_service.h"
#include "navigator.h"
#include "preference_store.h"
#include "qml_registration.h"
#include "select_lang_state.h"

class AppQmlTest : public QObject {
    Q_OBJECT

    AppFixture m_app;
    AppLanguage& m_language = m_app.language;
    LocalizationService& m_loc = m_app.localization;
    Navigator& m_navigator = m_app.navigator;
    DialogService& m_dialogs = m_app.dialogs;
    QQuickView* m_view = nullptr;

    QQuickItem* item(const char* name) {
        return m_view->rootObject()->findChild<QQuickItem*>(QLatin1String(name));
    }
    void click(QQuickItem* target) {
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_view, Qt::LeftButton, {}, centre.toPoint());
    }

private slots:
    void initTestCase() {
        const QString assets = qEnvironmentVariable("TOVREN_SOURCE_DIR") + "/assets";
        registerFonts(assets + "/fonts");
        registerApp(m_app.services(), assets, this);

        m_view = new QQuickView;
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->resize(360, 600);
        m_view->setSource(QUrl("qrc:/tovren/qml/APP.qml"));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
        QVERIFY(m_navigator.replaceAll("SelectLang"));
        QTRY_VERIFY(item("continueButton"));
        QTRY_VERIFY(!item("navigatorStack")->property("busy").toBool());
    }
    void cleanupTestCase() {
        m_navigator.clear();
        delete m_view;
    }

    void continueWithoutPickShowsTheTranslatedError() {
        QTRY_VERIFY(item("continueButton")->isVisible());
        QCOMPARE(item("continueButton")->property("text").toString(), m_loc.translate("Continue"));
        click(item("continueButton"));
        QTRY_VERIFY(m_dialogs.isOpen());
        QCOMPARE(item("dialogMessage")->property("text").toString(),
                 m_loc.translate("SelectLangErr"));
        // The card slides up before its button can be pressed.
        QTRY_VERIFY(!item("customDialog")->property("slideRunning").toBool());
        click(item("dialogButton"));
        QTRY_VERIFY(!m_dialogs.isOpen());
    }

    // Escape is the desktop's back request: twice within a second ends the program.
    void escapeTwiceExits() {
        QTest::keyClick(m_view, Qt::Key_Escape);
        QVERIFY(!m_app.exitCode);
        QTest::keyClick(m_view, Qt::Key_Escape);
        QCOMPARE(m_app.exitCode.value_or(-1), 0);
    }

    // The open screen follows a language switch at once: its texts and the theme's font.
    void switchingToPersianChangesTheOpenScreen() {
        QQuickItem* root = m_view->rootObject();
        const QString englishBox = item("languageBoxText")->property("text").toString();
        QCOMPARE(englishBox, m_loc.translate("SelectLanguage"));
        QVERIFY(root->property("font").value<QFont>().family() != QLatin1String("yekanbakh"));

        m_language.setLocale("fa");
        QCOMPARE(root->property("font").value<QFont>().family(), QStringLiteral("yekanbakh"));
        QCOMPARE(item("continueButton")->property("text").toString(), m_loc.translate("Continue"));
        QVERIFY(item("languageBoxText")->property("text").toString() != englishBox);
        QCOMPARE(item("languageBoxText")->property("font").value<QFont>().family(),
                 QStringLiteral("yekanbakh"));

        m_language.setLocale("en");
        QVERIFY(root->property("font").value<QFont>().family() != QLatin1String("yekanbakh"));
        QCOMPARE(item("languageBoxText")->property("text").toString(), englishBox);
    }
};

QTEST_MAIN(AppQmlTest)
#include "app_qml_test.moc"

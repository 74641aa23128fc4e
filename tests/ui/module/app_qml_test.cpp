// The root view and the language screen as QML shows them, driven through the services.

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "app_fixture.h"
#include "bootstrap/select_lang_state.h"
#include "shell/app_language.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"
#include "view_rig.h"

class AppQmlTest : public QObject {
    Q_OBJECT

    AppFixture m_app;
    AppLanguage& m_language = m_app.language;
    LocalizationService& m_loc = m_app.localization;
    Navigator& m_navigator = m_app.navigator;
    DialogService& m_dialogs = m_app.dialogs;
    ViewRig m_rig{m_app};

    QQuickItem* item(const char* name) { return m_rig.item(QLatin1String(name)); }

private slots:
    void initTestCase() {
        QVERIFY2(m_rig.load(), qPrintable(m_rig.error()));
        QVERIFY(m_rig.open("SelectLang"));
        QTRY_VERIFY(item("continueButton"));
    }

    void continueWithoutPickShowsTheTranslatedError() {
        QTRY_VERIFY(item("continueButton")->isVisible());
        QCOMPARE(item("continueButton")->property("text").toString(), m_loc.translate("Continue"));
        QVERIFY(m_rig.click(item("continueButton")));
        QTRY_VERIFY(m_dialogs.isOpen());
        QCOMPARE(item("dialogMessage")->property("text").toString(),
                 m_loc.translate("SelectLangErr"));
        // The card slides up before its button can be pressed.
        QTRY_VERIFY(!item("customDialog")->property("slideRunning").toBool());
        QVERIFY(m_rig.click(item("dialogButton")));
        QTRY_VERIFY(!m_dialogs.isOpen());
    }

    // Escape is the desktop's back request: twice within a second ends the program.
    void escapeTwiceExits() {
        QTest::keyClick(&m_rig.view(), Qt::Key_Escape);
        QVERIFY(!m_app.exitCode);
        QTest::keyClick(&m_rig.view(), Qt::Key_Escape);
        QCOMPARE(m_app.exitCode.value_or(-1), 0);
    }

    // The open screen follows a language switch at once: its texts and the theme's font.
    void switchingToPersianChangesTheOpenScreen() {
        QQuickItem* root = m_rig.view().rootObject();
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

    // Screens are laid out 500 wide and drawn at 360/500 in the fixed window.
    void screensAreScaledToTheNarrowWindow() {
        QQuickItem* content = item("responsiveContent");
        QVERIFY(content);
        QCOMPARE(content->width(), 500.0);
        QCOMPARE(content->height(), 600.0 * 500.0 / 360.0);
        QCOMPARE(content->scale(), 360.0 / 500.0);
        QCOMPARE(item("navigatorStack")->width(), 500.0);
    }

    // A card whose barrier does not dismiss is left only through its button, which then runs the
    // caller's action; back requests do nothing while it blocks them.
    void nonDismissibleCardLeavesOnlyThroughItsButton() {
        int actions = 0;
        m_app.exitCode.reset();
        m_dialogs.showMessage(
            "Another VPN is running", "Settings", "vpn_key_off", [&actions] { ++actions; },
            DialogOptions{false, 850, true});
        QTRY_VERIFY(!item("customDialog")->property("slideRunning").toBool());
        QCOMPARE(item("dialogIcon")->property("text").toString(), QStringLiteral("vpn_key_off"));
        m_rig.picture("dialog-" + m_loc.language(), 300);
        QVERIFY(m_rig.click(item("dialogBarrier")));
        QVERIFY(m_dialogs.isOpen());
        QTest::keyClick(&m_rig.view(), Qt::Key_Escape);
        QVERIFY(m_dialogs.isOpen());
        QVERIFY(!m_app.exitCode);  // the screen never saw the back request
        QVERIFY(m_rig.click(item("dialogButton")));
        QTRY_VERIFY(!m_dialogs.isOpen());
        QCOMPARE(actions, 1);
    }

    // The badge stays centred over the card's top edge however long the message is.
    void longMessageWrapsUnderTheBadge() {
        m_dialogs.showMessage(QString("word ").repeated(80), "OK", "error_outline");
        QTRY_VERIFY(!item("customDialog")->property("slideRunning").toBool());
        QQuickItem* card = item("dialogCard");
        QQuickItem* badge = item("dialogBadge");
        QVERIFY(item("dialogMessage")->height() > 60);
        QCOMPARE(badge->y() + badge->height() / 2, card->y());
        QCOMPARE(badge->x() + badge->width() / 2, card->x() + card->width() / 2);
        m_dialogs.tapBarrier();
        QTRY_VERIFY(!item("customDialog")->isVisible());
    }

    // The chooser hands the tapped row's value and name to its owner.
    void chooserRowReachesItsOwner() {
        QString value, name;
        QVariantList items;
        for (const QVariant& language : SelectLangState::languages()) {
            QVariantMap item = language.toMap();
            item.insert("value", item.value("code"));
            items.append(item);
        }
        m_dialogs.showChooser(m_loc.translate("SelectLanguage"), items,
                              [&](const QString& v, const QString& n) {
                                  value = v;
                                  name = n;
                                  m_dialogs.close();
                              });
        QTRY_VERIFY(item("chooserRow_fa"));
        // Five rows of 65 and their dividers under the title once the card is laid out.
        QTRY_VERIFY(item("chooserCard")->height() > 5 * 65);
        QVERIFY(QTest::qWaitForWindowExposed(&m_rig.view()));
        QTest::qWait(50);
        // 85 % of the 500-wide layout is 425, kept at 400.
        QCOMPARE(item("chooserCard")->width(), 400.0);
        m_rig.picture("chooser-" + m_loc.language(), 300);
        QVERIFY(m_rig.click(item("chooserRow_fa")));
        QCOMPARE(value, QStringLiteral("fa"));
        QCOMPARE(name, QString::fromUtf8("\u0641\u0627\u0631\u0633\u06cc"));
        QVERIFY(!m_dialogs.isOpen());
    }

    // The busy overlay swallows taps meant for the screen below.
    void busyOverlayBlocksInput() {
        m_app.busy.show();
        QTRY_VERIFY(item("busyOverlay")->isVisible());
        QCOMPARE(item("busyText")->property("text").toString(), m_loc.translate("Loading"));
        QVERIFY(m_rig.click(item("continueButton")));
        QVERIFY(!m_dialogs.isOpen());
        m_app.busy.hide();
        QTRY_VERIFY(!item("busyOverlay")->isVisible());
    }
};

QTEST_MAIN(AppQmlTest)
#include "app_qml_test.moc"

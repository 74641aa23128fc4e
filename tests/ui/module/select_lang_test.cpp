/*
 * Drives the language chooser, the navigator, the message dialog and the window placement
 * directly, with no QML view loaded. The chooser tests open the screen through the navigator, act
 * on the state object it reports as current, and read the outcome from the fixture's store,
 * language, dialogs and navigator. The navigator and dialog tests use bare objects with signal
 * spies instead. A hand-written main runs both test classes in one process and merges their
 * results into the exit status.
 */
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "app_fixture.h"
#include "bootstrap/bootstrap_screens.h"
#include "bootstrap/select_lang_state.h"
#include "module/window_setup.h"
#include "shell/app_language.h"
#include "shell/config_document.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"

namespace {

// The language screen over the shared fixture's services.
struct Fixture : AppFixture {
    // Registration has to come before open(), since the navigator refuses a name it does not know.
    Fixture() { registerBootstrapScreens(services()); }
    SelectLangState* open() {
        // Replacing the whole stack leaves the chooser as its only entry, which the depth check
        // after "Continue" builds on.
        if (!navigator.replaceAll("SelectLang"))
            return nullptr;
        // The pointer is borrowed: the navigator deletes a state once its screen is replaced, so a
        // test must not use it after moving on. It is null when the current state has another
        // type.
        return qobject_cast<SelectLangState*>(navigator.currentState());
    }
};

}  // namespace

class SelectLangTest : public QObject {
    Q_OBJECT

private slots:
    void continueWithoutPickShowsTheError() {
        Fixture f;
        SelectLangState* state = f.open();
        QVERIFY(state);
        state->langCheck();
        QVERIFY(f.dialogs.isOpen());
        QCOMPARE(f.dialogs.message(), f.localization.translate("SelectLangErr"));
        // Two translate() results would also be equal if the key came back untranslated, so the
        // message is compared with the key itself too.
        QVERIFY(f.dialogs.message() != QLatin1String("SelectLangErr"));
        QCOMPARE(f.dialogs.buttonText(), f.localization.translate("Confirm"));
        QCOMPARE(f.dialogs.icon(), QStringLiteral("error_outline"));
        // Nothing was chosen, so nothing is stored and the screen stays.
        QVERIFY(!f.store->contains(pref::kSelectedLang));
        QCOMPARE(f.navigator.current(), QStringLiteral("SelectLang"));
        // This message can be dismissed by tapping outside it, without pressing its button.
        f.dialogs.tapBarrier();
        QVERIFY(!f.dialogs.isOpen());
    }

    void pickOnlyChangesTheBox() {
        Fixture f;
        SelectLangState* state = f.open();
        state->pick("fa");
        QCOMPARE(state->lang(), QStringLiteral("fa"));
        QCOMPARE(state->pickedName(), QString::fromUtf8("\u0641\u0627\u0631\u0633\u06cc"));
        // The pick lives in the screen's state alone; the interface language waits for
        // langCheck().
        QCOMPARE(f.language.locale(), QStringLiteral("en"));
        // An unknown code is ignored and does not clear the earlier pick.
        state->pick("de");  // not an entry of the chooser
        QCOMPARE(state->lang(), QStringLiteral("fa"));
    }

    // Continue switches the interface, stores the choice, and replaces itself with the screen that
    // applies.
    void continueSwitchesStoresAndLeadsOn_data() {
        // An empty slider, sliderShown or token means the value is left out of the store
        // altogether, not stored as an empty string.
        QTest::addColumn<QString>("slider");
        QTest::addColumn<QString>("sliderShown");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("next");
        QTest::newRow("fresh user") << ""
                                    << ""
                                    << ""
                                    << "SelectLogin";
        // Due slides win over the token: the status is ACTIVE and no shown mark is stored, so
        // MSlider comes next although "tok" is there. Once the mark is "YES", the token decides
        // between Home and SelectLogin.
        QTest::newRow("slides due") << "ACTIVE"
                                    << ""
                                    << "tok"
                                    << "MSlider";
        QTest::newRow("slides seen, signed in") << "ACTIVE"
                                                << "YES"
                                                << "tok"
                                                << "Home";
        QTest::newRow("slides off, signed out") << "INACTIVE"
                                                << ""
                                                << ""
                                                << "SelectLogin";
    }
    void continueSwitchesStoresAndLeadsOn() {
        QFETCH(QString, slider);
        QFETCH(QString, sliderShown);
        QFETCH(QString, token);
        QFETCH(QString, next);
        Fixture f;
        if (!slider.isEmpty())
            configdoc::write(
                *f.store, R"({"MAIN_CONFIG":{"SLIDER_STATUS":")" + slider.toStdString() + R"("}})");
        if (!sliderShown.isEmpty())
            f.store->setString(pref::kSliderShowedAgo, sliderShown.toStdString());
        if (!token.isEmpty())
            f.store->setProtected(pref::kToken, token.toStdString());
        // The store is filled before the screen opens, so the state finds the row's values from
        // the start.
        SelectLangState* state = f.open();
        // Taken while the interface is still English; after the switch the same lookup gives the
        // Persian text.
        const QString englishContinue = f.localization.texts()->value("Continue").toString();
        // The home screen lives in another library; a stand-in entry lets the navigation land.
        f.navigator.registerScreen("Home", QUrl("qrc:/Home.qml"), {});

        state->pick("FA");  // not an entry: codes are lower case
        state->pick("fa");
        state->langCheck();

        // "Continue" first fetches the document in the new language (no service here: it fails
        // and the screen goes on with the stored one).
        QTRY_COMPARE(f.navigator.current(), next);
        // The failed fetch stays silent: no message may interrupt the move to the next screen.
        QVERIFY(!f.dialogs.isOpen());
        QCOMPARE(f.language.locale(), QStringLiteral("fa"));
        QCOMPARE(f.localization.fontFamily(), QStringLiteral("yekanbakh"));
        QVERIFY(f.localization.texts()->value("Continue").toString() != englishContinue);
        // With value_or a missing entry fails the comparison; dereferencing an empty optional
        // would be undefined.
        QCOMPARE(f.store->getString(pref::kSelectedLang).value_or(""), std::string("fa"));
        // The chooser is replaced, not covered, so back cannot return to it.
        QCOMPARE(f.navigator.depth(), 1);
    }

    // The fixture's clock is moved by hand, in milliseconds, so nothing really waits. The second
    // request comes 1001 after the first, too late to exit, but it starts a new period. The third
    // comes exactly 1000 after the second and exits, so the limit is inclusive.
    void twoBackRequestsWithinASecondExit() {
        Fixture f;
        SelectLangState* state = f.open();
        state->willPop();
        f.now += 1001;
        state->willPop();
        QVERIFY(!f.exitCode);
        f.now += 1000;
        state->willPop();
        // The fallback of -1 tells "no exit requested" apart from an exit with code 0.
        QCOMPARE(f.exitCode.value_or(-1), 0);
        QCOMPARE(f.navigator.current(), QStringLiteral("SelectLang"));
    }
};

class NavigatorTest : public QObject {
    Q_OBJECT

private slots:
    void opensReplacesPopsAndReportsUnknown() {
        Navigator nav;
        // A QPointer turns null when its object is destroyed, so it observes the deletion without
        // owning the state.
        QPointer<QObject> firstState;
        nav.registerScreen("A", QUrl("qrc:/A.qml"),
                           [&](const QVariantMap&) { return firstState = new QObject; });
        nav.registerScreen("B", QUrl("qrc:/B.qml"), [](const QVariantMap&) { return new QObject; });
        QSignalSpy pushes(&nav, &Navigator::pushRequested);
        QSignalSpy unknown(&nav, &Navigator::unknownScreen);

        QVERIFY(nav.replaceAll("A"));
        QVERIFY(nav.openOnTop("B"));
        QCOMPARE(nav.stack(), QStringList({"A", "B"}));
        // The third signal argument tells a full replacement from a push on top: false here for
        // openOnTop, true below for replaceAll.
        QCOMPARE(pushes.at(1).at(2).toBool(), false);
        QVERIFY(nav.pop());
        QVERIFY(!nav.pop());  // the last screen stays
        QVERIFY(nav.openOnTop("B"));
        // The stack is A, B at this point; replacing all of it drops both and creates a new B.
        QVERIFY(nav.replaceAll("B"));
        QCOMPARE(nav.stack(), QStringList({"B"}));
        QCOMPARE(pushes.last().at(2).toBool(), true);
        QTest::qWait(0);
        // Deferred deletions are delivered explicitly, so a state released with deleteLater() is
        // gone before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(firstState.isNull());  // the replaced screen's state went with it

        // The expected warning must be announced before the call that logs it; the test also fails
        // if the warning never appears.
        QTest::ignoreMessage(QtWarningMsg, "Navigator: no screen named \"Home\"");
        QVERIFY(!nav.openOnTop("Home"));
        QCOMPARE(unknown.count(), 1);
        QCOMPARE(nav.lastUnknown(), QStringLiteral("Home"));
        QCOMPARE(nav.stack(), QStringList({"B"}));
        // Two replacements and two pushes on top make four; neither the pops nor the refused
        // "Home" asked for one.
        QCOMPARE(pushes.count(), 4);
    }

    void dialogBarrierThatIsNotDismissibleLeavesOnlyThroughTheButton() {
        DialogService dialogs;
        QSignalSpy closed(&dialogs, &DialogService::closed);
        // The last argument makes the barrier not dismissible. The single closed signal counted
        // below also proves that the ignored tap emitted nothing.
        dialogs.showMessage("m", "OK", "error_outline", false);
        dialogs.tapBarrier();
        QVERIFY(dialogs.isOpen());
        dialogs.pressButton();
        QVERIFY(!dialogs.isOpen());
        QCOMPARE(closed.count(), 1);
    }

    void windowIsCentredOnTheDisplayWithThePointer_data() {
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QPointF>("expected");
        // Primary 1920x1040 at 0,0 (a panel below); second 1280x1024 to its right.
        QTest::newRow("primary") << QPointF(100, 100) << QPointF(780, 220);
        // The expected corners imply a 360x600 window. On the second display x is 1920 + (1280 -
        // 360) / 2 = 2380 and y is (1024 - 600) / 2 = 212.
        QTest::newRow("second") << QPointF(2000, 10) << QPointF(2380, 212);
        // A pointer outside both areas falls back to the first one, so the order of the list
        // matters.
        QTest::newRow("nowhere") << QPointF(-50, -50) << QPointF(780, 220);
    }
    void windowIsCentredOnTheDisplayWithThePointer() {
        QFETCH(QPointF, pointer);
        QFETCH(QPointF, expected);
        const std::vector<QRectF> areas{QRectF(0, 0, 1920, 1040), QRectF(1920, 0, 1280, 1024)};
        QCOMPARE(windowsetup::centredPosition(areas, pointer), expected);
    }
};

// QTEST_MAIN runs a single class, hence this main. Combining the results with |= keeps a failure
// of the first class visible when the second passes, and the inner blocks destroy one test object
// before the next is made.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        SelectLangTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        NavigatorTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "select_lang_test.moc"

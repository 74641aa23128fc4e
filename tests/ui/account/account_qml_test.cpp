// The account screens and the country picker as QML shows them, driven like a user would.

#include <time.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "account/signin_state.h"
#include "account/signup_state.h"
#include "app_fixture.h"
#include "components/country/country_picker.h"
#include "shell/config_document.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"
#include "view_rig.h"

// One fixture and one window serve all the tests, which Qt Test runs in the order they are
// declared. Each test starts with open(), which replaces the whole screen stack, so items and
// states taken from an earlier screen must not be kept across it.
class AccountQmlTest : public QObject {
    Q_OBJECT

    AppFixture m_app;
    // Declared after m_app because it holds a reference to it, and its destructor still clears the
    // app's navigator; members are destroyed in reverse order.
    ViewRig m_rig{m_app};

    // Searches the current screen only and returns null when nothing there has that name.
    QQuickItem* onScreen(const QString& name) { return m_rig.onScreen(name); }

private slots:
    void initTestCase() {
        // The C library may keep the zone it read earlier, so tzset() has to follow the change of
        // TZ.
        qputenv("TZ", "UTC");
        tzset();
        // The country DE here is what signupAndThePicker later expects to find preselected as
        // Germany.
        nlohmann::ordered_json doc = {
            {"USER", {{"STATUS", "ACTIVE"}}},
            {"MAIN_CONFIG", {{"COUNTRY_CODE", "DE"}, {"URL", "https://web.test/"}}},
        };
        configdoc::write(*m_app.store, doc.dump());
        QVERIFY2(m_rig.load(), qPrintable(m_rig.error()));
        m_app.navigator.registerScreen("SelectLogin", QUrl("qrc:/none.qml"),
                                       [](const QVariantMap&) { return new QObject; });
    }

    // Typed and pasted text alike lose the characters a user name cannot hold.
    void userNameFieldDropsWhatItCannotHold() {
        QVERIFY(m_rig.open("Signin"));
        // Taken after open(), since the current state belongs to the screen just opened.
        auto* state = qobject_cast<SigninState*>(m_app.navigator.currentState());
        QQuickItem* input = onScreen("userNameFieldInput");
        QVERIFY(input);
        QVERIFY(m_rig.click(input));
        // Pasting and typing follow only once the field has focus, because key events go to the
        // window's focused item.
        QTRY_VERIFY(input->hasActiveFocus());
        // Of this text the space and the exclamation mark are dropped, while the hyphen,
        // underscore, dot and the non-ASCII digit U+06F1 stay, which gives `kept`.
        QGuiApplication::clipboard()->setText(QString::fromUtf8("a b!c-d_e.f\u06f1"));
        QVERIFY(QMetaObject::invokeMethod(input, "paste"));
        const QString kept = QString::fromUtf8("abc-d_e.f\u06f1");
        QTRY_COMPARE(input->property("text").toString(), kept);
        QCOMPARE(state->userName(), kept);
        // Typed after the pasted text: the space and @ go, so only "xy" is added. The state is
        // compared as well as the field, so the two cannot drift apart unnoticed.
        m_rig.type(" x@y");
        QTRY_COMPARE(input->property("text").toString(), kept + "xy");
        QCOMPARE(state->userName(), kept + "xy");
    }

    // Messages appear under the fields only when the button is pressed, translated.
    void emptyFieldsShowTheirMessagesOnPress() {
        QVERIFY(m_rig.open("Signin"));
        // The message item exists while hidden, so it can be looked up before the press and
        // watched as it appears.
        QQuickItem* error = onScreen("passwordFieldError");
        QVERIFY(error);
        QVERIFY(!error->isVisible());
        QVERIFY(m_rig.click(onScreen("signinButton")));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), m_app.localization.translate("PasswordError"));
        QCOMPARE(onScreen("userNameFieldError")->property("text").toString(),
                 m_app.localization.translate("UsernameError"));
        // With both fields empty the press ends at the messages and the busy indicator stays down.
        QVERIFY(!m_app.busy.isVisible());
        m_rig.picture("signin-en");
    }

    void passwordToggleShowsThePassword() {
        QVERIFY(m_rig.open("Signin"));
        QQuickItem* input = onScreen("passwordFieldInput");
        QCOMPARE(input->property("echoMode").toInt(), 2);  // TextInput.Password
        // The toggle changes the echo mode of the same input item, so the pointer taken before the
        // click is still the one to watch.
        QVERIFY(m_rig.click(onScreen("passwordFieldToggle")));
        QTRY_COMPARE(input->property("echoMode").toInt(), 0);  // TextInput.Normal
    }

    void recoveryScreen() {
        QVERIFY(m_rig.open("ForgotPassword"));
        QQuickItem* input = onScreen("recoveryFieldInput");
        QVERIFY(m_rig.click(input));
        // Two letters are enough to show that a filled field can still be refused: the message
        // appears on the press, and the link below it still leads back to sign-in.
        m_rig.type("ab");
        QVERIFY(m_rig.click(onScreen("sendPasswordButton")));
        QTRY_VERIFY(onScreen("recoveryFieldError")->isVisible());
        QCOMPARE(onScreen("recoveryFieldError")->property("text").toString(),
                 m_app.localization.translate("EmailUserErr"));
        m_rig.picture("forgot-password-en");
        QVERIFY(m_rig.click(onScreen("signinLink")));
        QTRY_COMPARE(m_app.navigator.current(), QStringLiteral("Signin"));
    }

    // The sign-in screen's link passes the document's country; the picker opens over a blurred
    // screen, searches, and the chosen country shows in the field at once.
    void signupAndThePicker() {
        QVERIFY(m_rig.open("Signin"));
        QVERIFY(m_rig.click(onScreen("signupLink")));
        QTRY_COMPARE(m_app.navigator.current(), QStringLiteral("Signup"));
        // The navigator can already name the new screen while the stack is still sliding, so the
        // test waits for the slide to end before it looks at items.
        QTRY_VERIFY(!m_rig.item("navigatorStack")->property("busy").toBool());
        auto* state = qobject_cast<SignupState*>(m_app.navigator.currentState());
        QCOMPARE(state->country(), QStringLiteral("DE"));
        QTRY_COMPARE(onScreen("countryName")->property("text").toString(),
                     QStringLiteral("Germany"));
        QVERIFY(onScreen("agreementLine")->isVisible());

        QQuickItem* fullName = onScreen("fullNameFieldInput");
        QVERIFY(m_rig.click(fullName));
        // Unlike a user name, a full name keeps its inner space; only the exclamation mark is
        // lost.
        m_rig.type("Ana Maria!");
        QTRY_COMPARE(fullName->property("text").toString(), QStringLiteral("Ana Maria"));
        m_rig.picture("signup-en");

        QVERIFY(m_rig.click(onScreen("countryFieldTap")));
        QTRY_VERIFY(onScreen("countryPicker")->isVisible());
        QQuickItem* search = onScreen("countrySearch");
        // Nothing clicks the search box: the picker must focus it by itself, or the letters typed
        // next would go elsewhere.
        QTRY_VERIFY(search->hasActiveFocus());
        QCOMPARE(search->property("placeholderText").toString(),
                 m_app.localization.translate("Search"));
        m_rig.type("ar");
        QQuickItem* list = onScreen("countryList");
        // The expected count comes from the same search function with the same text, so it follows
        // the country data instead of a fixed number.
        QTRY_COMPARE(list->property("count").toInt(), int(countries::search("ar").size()));
        m_rig.picture("country-picker-en");
        // A list view makes its rows as they are needed, so the row may come a little after the
        // count. Its name ends in the country code.
        QTRY_VERIFY(onScreen("countryRow_AR"));
        QVERIFY(m_rig.click(onScreen("countryRow_AR")));
        QTRY_VERIFY(!onScreen("countryPicker")->isVisible());
        QTRY_COMPARE(onScreen("countryName")->property("text").toString(),
                     QStringLiteral("Argentina"));
        QCOMPARE(state->country(), QStringLiteral("AR"));

        // Reopened, the list is whole again; a tap beside the card dismisses it unchanged.
        QVERIFY(m_rig.click(onScreen("countryFieldTap")));
        QTRY_VERIFY(onScreen("countryPicker")->isVisible());
        // The full count shows that the earlier "ar" no longer filters the list.
        QTRY_COMPARE(onScreen("countryList")->property("count").toInt(), 245);
        // Clicks the window directly, since rig clicks need a target item and this point near the
        // top left corner is meant to miss the card.
        QTest::mouseClick(&m_rig.view(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!onScreen("countryPicker")->isVisible());
        QCOMPARE(state->country(), QStringLiteral("AR"));
    }
};

// Q_OBJECT stands in a .cpp file here, so the moc output has to be included at the end of this
// same file.
QTEST_MAIN(AccountQmlTest)
#include "account_qml_test.moc"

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
#include "module/qml_registration.h"
#include "shell/config_document.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"

class AccountQmlTest : public QObject {
    Q_OBJECT

    AppFixture m_app;
    QQuickView* m_view = nullptr;

    QQuickItem* item(const QString& name) {
        return m_view->rootObject()->findChild<QQuickItem*>(name);
    }
    // The item of that name inside the current screen (the stack may still hold a leaving one).
    // Searched through the visual tree: list delegates have no object parent.
    QQuickItem* onScreen(const QString& name) {
        QQuickItem* stack = item("navigatorStack");
        return findVisual(stack->property("currentItem").value<QQuickItem*>(), name);
    }
    static QQuickItem* findVisual(QQuickItem* from, const QString& name) {
        if (!from)
            return nullptr;
        for (QQuickItem* child : from->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem* found = findVisual(child, name))
                return found;
        }
        return nullptr;
    }
    void click(QQuickItem* target) {
        QVERIFY(target);
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_view, Qt::LeftButton, {}, centre.toPoint());
    }
    bool openScreen(const QString& name) {
        if (!m_app.navigator.replaceAll(name))
            return false;
        return QTest::qWaitFor([&] {
            QQuickItem* stack = item("navigatorStack");
            auto* top = stack->property("currentItem").value<QQuickItem*>();
            return !stack->property("busy").toBool() && top && top->objectName() == name;
        });
    }
    // Types ASCII text into the focused item, one key at a time.
    void type(const char* text) {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(m_view, *c);
    }
    void snap(const QString& name) {
        const QString dir = qEnvironmentVariable("TOVREN_SCREENS_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(400);
        m_view->grabWindow().save(dir + "/" + name + ".png");
    }

private slots:
    void initTestCase() {
        qputenv("TZ", "UTC");
        tzset();
        nlohmann::ordered_json doc = {
            {"USER", {{"STATUS", "ACTIVE"}}},
            {"MAIN_CONFIG", {{"COUNTRY_CODE", "DE"}, {"URL", "https://web.test/"}}},
        };
        configdoc::write(*m_app.store, doc.dump());
        const QString assets = qEnvironmentVariable("TOVREN_SOURCE_DIR") + "/assets";
        registerFonts(assets + "/fonts");
        m_view = new QQuickView;
        registerApp(*m_view->engine(), m_app.services(), assets);
        m_app.navigator.registerScreen("SelectLogin", QUrl("qrc:/none.qml"),
                                       [](const QVariantMap&) { return new QObject; });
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

    // Typed and pasted text alike lose the characters a user name cannot hold.
    void userNameFieldDropsWhatItCannotHold() {
        QVERIFY(openScreen("Signin"));
        auto* state = qobject_cast<SigninState*>(m_app.navigator.currentState());
        QQuickItem* input = onScreen("userNameFieldInput");
        QVERIFY(input);
        click(input);
        QTRY_VERIFY(input->hasActiveFocus());
        QGuiApplication::clipboard()->setText(QString::fromUtf8("a b!c-d_e.f\u06f1"));
        QVERIFY(QMetaObject::invokeMethod(input, "paste"));
        const QString kept = QString::fromUtf8("abc-d_e.f\u06f1");
        QTRY_COMPARE(input->property("text").toString(), kept);
        QCOMPARE(state->userName(), kept);
        type(" x@y");
        QTRY_COMPARE(input->property("text").toString(), kept + "xy");
        QCOMPARE(state->userName(), kept + "xy");
    }

    // Messages appear under the fields only when the button is pressed, translated.
    void emptyFieldsShowTheirMessagesOnPress() {
        QVERIFY(openScreen("Signin"));
        QQuickItem* error = onScreen("passwordFieldError");
        QVERIFY(error);
        QVERIFY(!error->isVisible());
        click(onScreen("signinButton"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->property("text").toString(), m_app.localization.translate("PasswordError"));
        QCOMPARE(onScreen("userNameFieldError")->property("text").toString(),
                 m_app.localization.translate("UsernameError"));
        QVERIFY(!m_app.busy.isVisible());
        snap("signin-en");
    }

    void passwordToggleShowsThePassword() {
        QVERIFY(openScreen("Signin"));
        QQuickItem* input = onScreen("passwordFieldInput");
        QCOMPARE(input->property("echoMode").toInt(), 2);  // TextInput.Password
        click(onScreen("passwordFieldToggle"));
        QTRY_COMPARE(input->property("echoMode").toInt(), 0);  // TextInput.Normal
    }

    void recoveryScreen() {
        QVERIFY(openScreen("ForgotPassword"));
        QQuickItem* input = onScreen("recoveryFieldInput");
        click(input);
        type("ab");
        click(onScreen("sendPasswordButton"));
        QTRY_VERIFY(onScreen("recoveryFieldError")->isVisible());
        QCOMPARE(onScreen("recoveryFieldError")->property("text").toString(),
                 m_app.localization.translate("EmailUserErr"));
        snap("forgot-password-en");
        click(onScreen("signinLink"));
        QTRY_COMPARE(m_app.navigator.current(), QStringLiteral("Signin"));
    }

    // The sign-in screen's link passes the document's country; the picker opens over a blurred
    // screen, searches, and the chosen country shows in the field at once.
    void signupAndThePicker() {
        QVERIFY(openScreen("Signin"));
        click(onScreen("signupLink"));
        QTRY_COMPARE(m_app.navigator.current(), QStringLiteral("Signup"));
        QTRY_VERIFY(!item("navigatorStack")->property("busy").toBool());
        auto* state = qobject_cast<SignupState*>(m_app.navigator.currentState());
        QCOMPARE(state->country(), QStringLiteral("DE"));
        QTRY_COMPARE(onScreen("countryName")->property("text").toString(),
                     QStringLiteral("Germany"));
        QVERIFY(onScreen("agreementLine")->isVisible());

        QQuickItem* fullName = onScreen("fullNameFieldInput");
        click(fullName);
        type("Ana Maria!");
        QTRY_COMPARE(fullName->property("text").toString(), QStringLiteral("Ana Maria"));
        snap("signup-en");

        click(onScreen("countryFieldTap"));
        QTRY_VERIFY(onScreen("countryPicker")->isVisible());
        QQuickItem* search = onScreen("countrySearch");
        QTRY_VERIFY(search->hasActiveFocus());
        QCOMPARE(search->property("placeholderText").toString(),
                 m_app.localization.translate("Search"));
        type("ar");
        QQuickItem* list = onScreen("countryList");
        QTRY_COMPARE(list->property("count").toInt(), int(countries::search("ar").size()));
        snap("country-picker-en");
        QTRY_VERIFY(onScreen("countryRow_AR"));
        click(onScreen("countryRow_AR"));
        QTRY_VERIFY(!onScreen("countryPicker")->isVisible());
        QTRY_COMPARE(onScreen("countryName")->property("text").toString(),
                     QStringLiteral("Argentina"));
        QCOMPARE(state->country(), QStringLiteral("AR"));

        // Reopened, the list is whole again; a tap beside the card dismisses it unchanged.
        click(onScreen("countryFieldTap"));
        QTRY_VERIFY(onScreen("countryPicker")->isVisible());
        QTRY_COMPARE(onScreen("countryList")->property("count").toInt(), 245);
        QTest::mouseClick(m_view, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!onScreen("countryPicker")->isVisible());
        QCOMPARE(state->country(), QStringLiteral("AR"));
    }
};

QTEST_MAIN(AccountQmlTest)
#include "account_qml_test.moc"

// The forced refresh after an accepted sign-in or sign-up, when the document cannot be fetched.
// Each screen type has one retry allowance for the whole run of the program; each case below
// starts a fresh client (a fresh program) with its own allowance.

#include <time.h>

#include "account/signin_state.h"
#include "account/signup_state.h"
#include "account_rig.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"

class AccountRefreshTest : public QObject {
    Q_OBJECT

    AccountRig m_rig;
    QString m_user;

    AppFixture& app() { return m_rig.app(); }
    // Makes the next `times` document requests fail.
    void failDocument(int times) {
        QVERIFY(m_rig.control(
            "fault", {{"path", "api"}, {"kind", "status"}, {"status", 500}, {"times", times}}));
    }
    // Document requests the last failDocument still has to fail.
    int documentFailuresLeft() {
        const auto faults = m_rig.faults();
        return faults.contains("api") ? faults["api"].value("times", 0) : 0;
    }
    SigninState* signIn() {
        app().navigator.replaceAll("Signin");
        auto* signin = qobject_cast<SigninState*>(app().navigator.currentState());
        signin->setUserName(m_user);
        signin->setPassword("secret12");
        signin->signIn();
        return signin;
    }

private slots:
    void initTestCase() {
        qputenv("TZ", "UTC");
        tzset();
        QString error;
        QVERIFY2(m_rig.start(&error), qPrintable(error));
        m_user = uniqueName("retry");
        ClientRig rig(m_rig.tls(), m_rig.base(), "RIG-DEVICE-0003");
        QVERIFY(rig.post("api/signup",
                         {{"name", "Retry Owner"},
                          {"username", m_user.toStdString()},
                          {"password", "secret12"},
                          {"email", ""},
                          {"country", "US"}},
                         TokenMode::Empty)
                    .succeeded());
    }
    void init() { QVERIFY(m_rig.newClient()); }

    // Six failing fetches (the first and five repetitions) take the token back; a seventh would
    // have succeeded. A later sign-in in the same process tries once.
    void signInRefreshFailingSixTimes() {
        const QString mainError = app().localization.translate("MainError");
        failDocument(6);
        signIn();
        QVERIFY(spinUntil([&] { return app().dialogs.isOpen(); }, 60000));
        QCOMPARE(app().dialogs.message(), mainError);
        QCOMPARE(documentFailuresLeft(), 0);
        QVERIFY(!app().store->contains(pref::kToken));
        QCOMPARE(app().navigator.current(), QStringLiteral("Signin"));
        QVERIFY(!app().busy.isVisible());
        app().dialogs.pressButton();

        failDocument(2);
        signIn();
        QVERIFY(spinUntil([&] { return app().dialogs.isOpen(); }, 60000));
        QCOMPARE(app().dialogs.message(), mainError);
        QCOMPARE(documentFailuresLeft(), 1);  // one attempt only
        QVERIFY(!app().store->contains(pref::kToken));
        app().dialogs.pressButton();

        // A working refresh still lets a sign-in through.
        QVERIFY(m_rig.control("fault", {{"path", "api"}, {"kind", "none"}}));
        signIn();
        QVERIFY(spinUntil([&] { return app().navigator.current() == "Home"; }, 60000));
        QVERIFY(app().store->getProtected(pref::kToken));
    }

    // The allowance used up above belonged to that client's run: a fresh one tries six times
    // again.
    void aFreshProgramHasTheWholeAllowance() {
        failDocument(6);
        signIn();
        QVERIFY(spinUntil([&] { return app().dialogs.isOpen(); }, 60000));
        QCOMPARE(documentFailuresLeft(), 0);
        QVERIFY(!app().store->contains(pref::kToken));
        app().dialogs.pressButton();
        QVERIFY(m_rig.control("fault", {{"path", "api"}, {"kind", "none"}}));
    }

    // Sign-up has an allowance of its own, untouched by the sign-ins above; an accepted
    // sign-up never stays on its screen: the home screen is told to fetch the document itself.
    void signUpRefreshFailingLeadsHomeWithItsPageKey() {
        failDocument(6);
        app().navigator.replaceAll("Signup", {{"countryCode", "US"}});
        auto* signup = qobject_cast<SignupState*>(app().navigator.currentState());
        signup->setFullName("Second Account");
        signup->setUserName(uniqueName("later"));
        signup->setPassword("secret12");
        signup->signUp();
        QVERIFY(spinUntil([&] { return app().navigator.current().startsWith("Home"); }, 60000));
        QCOMPARE(app().navigator.stack(), QStringList{"Home"});
        QCOMPARE(app().navigator.currentArguments().value("reason"), "Signup");
        QCOMPARE(documentFailuresLeft(), 0);
        QVERIFY(app().store->getProtected(pref::kToken));
        QVERIFY(!app().dialogs.isOpen());
        QVERIFY(m_rig.control("fault", {{"path", "api"}, {"kind", "none"}}));
    }
};

QTEST_MAIN(AccountRefreshTest)
#include "tst_account_refresh.moc"

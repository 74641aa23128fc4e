// Sign-up, sign-in and password recovery against the development service.

#include <time.h>

#include <QDir>
#include <QFile>

#include "account/forgot_password_state.h"
#include "account/signin_state.h"
#include "account/signup_state.h"
#include "account_rig.h"
#include "components/country/country_picker.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"

// Each case opens a screen state through the navigator, fills it in as a user would, starts its
// action and then waits until a dialog opens or Home is current. The outcome is read from the
// client's navigator, dialogs, busy overlay and store, and in some cases from the service's
// database or mail list. One service process runs for the whole class, so accounts and faults
// outlive a case, while the client is replaced before each one. For that reason a case that sets a
// fault clears it again, and accounts are created under unique names.
class AccountServiceTest : public QObject {
    Q_OBJECT

    AccountRig m_rig;

    // newClient() destroys the previous client, so no state pointer or reference taken from here
    // may be kept across that call.
    AppFixture& app() { return m_rig.app(); }
    // Returns null when the navigator refuses to open the screen, or when the state now on top is
    // not a State, because qobject_cast yields null on a type mismatch.
    template <typename State>
    State* open(const char* name, const QVariantMap& arguments = {}) {
        if (!app().navigator.openOnTop(name, arguments))
            return nullptr;
        return qobject_cast<State*>(app().navigator.currentState());
    }
    // Any open dialog ends the wait, so callers compare the message afterwards to learn which one
    // it was.
    bool waitForDialog() {
        return spinUntil([&] { return app().dialogs.isOpen(); }, 30000);
    }
    bool waitForHome() {
        return spinUntil([&] { return app().navigator.current() == "Home"; }, 30000);
    }
    // Reads the raw file on disk, where getProtected() would hand back the token in clear. The
    // text is empty when the file cannot be opened.
    QString storeFileText() {
        QFile file(app().store->filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void initTestCase() {
        // tzset() makes the C library take up the changed TZ, so the variable has to be set first.
        qputenv("TZ", "UTC");
        tzset();
        QString error;
        QVERIFY2(m_rig.start(&error), qPrintable(error));
    }
    // Qt Test runs init() before each test function and each data row, so no token, stack or
    // dialog is carried over.
    void init() { QVERIFY(m_rig.newClient()); }

    // Sign-up lands on Home with the token kept protected and the picker's country sent; after
    // signing out, signing in with the same account lands there again.
    void signUpThenSignInReachHome() {
        const QString user = uniqueName("ana");
        // The country comes in as a screen argument; "DE" is looked for again in the service's
        // database below.
        auto* signup = open<SignupState>("Signup", {{"countryCode", "DE"}});
        signup->setFullName("Ana Test");
        signup->setUserName(user);
        signup->setPassword("secret12");
        signup->signUp();
        // Checked without waiting in between, so the overlay has to be up by the time signUp()
        // returns.
        QVERIFY(app().busy.isVisible());
        QVERIFY(waitForHome());
        QVERIFY(!app().busy.isVisible());
        QVERIFY(!app().dialogs.isOpen());
        // Home is the only entry: the sign-up screen must not remain underneath it.
        QCOMPARE(app().navigator.stack(), QStringList{"Home"});
        const std::string token = app().store->getProtected(pref::kToken).value_or("");
        QVERIFY(!token.empty());
        QVERIFY(!storeFileText().contains(QString::fromStdString(token)));
        QCOMPARE(m_rig.accountColumn(user, "country"), QStringLiteral("DE"));
        // accountColumn() also returns an empty string when no row matches; the country check just
        // above has already shown that the row exists.
        QCOMPARE(m_rig.accountColumn(user, "email"), QString());
        // The refresh stored the account's own document.
        const auto doc = configdoc::read(*app().store);
        QVERIFY(doc);
        // The document stored by newClient() was fetched before this account existed, so its user
        // name can only come from a fetch made after the sign-up.
        QCOMPARE(configdoc::text(configdoc::section(*doc, "USER"), "USERNAME"), user.toStdString());

        app().store->remove(pref::kToken);
        // Replacing the whole stack also removes Home; otherwise the next waitForHome() could
        // succeed on the old entry before the sign-in finished.
        QVERIFY(app().navigator.replaceAll("Signin"));
        auto* signin = qobject_cast<SigninState*>(app().navigator.currentState());
        signin->setUserName(user);
        signin->setPassword("secret12");
        signin->signIn();
        QVERIFY(waitForHome());
        QVERIFY(!app().dialogs.isOpen());
        const std::string second = app().store->getProtected(pref::kToken).value_or("");
        QVERIFY(!second.empty());
        // Each accepted sign-in is expected to bring a new token, which also shows that the stored
        // one does not stem from the sign-up.
        QVERIFY(second != token);
        QVERIFY(!storeFileText().contains(QString::fromStdString(second)));
    }

    void refusedSignInShowsTheServiceMessage() {
        // The same wrong credentials are sent directly to the service first, so the expected text
        // is its own answer and not a copy kept in the test.
        const QString expected = m_rig.refusalText(
            "api/signin", {{"username", "nobody-here"}, {"password", "wrong-pass"}});
        QVERIFY(!expected.isEmpty());
        auto* signin = open<SigninState>("Signin");
        signin->setUserName("nobody-here");
        signin->setPassword("wrong-pass");
        signin->signIn();
        QVERIFY(waitForDialog());
        QCOMPARE(app().dialogs.message(), expected);
        QVERIFY(!app().store->contains(pref::kToken));
        QVERIFY(!app().busy.isVisible());
        QCOMPARE(app().navigator.current(), QStringLiteral("Signin"));
        // The refused password stays in the field.
        QCOMPARE(signin->password(), QStringLiteral("wrong-pass"));
    }

    // While the sign-in runs under the busy overlay the back request changes nothing, so its
    // answer lands on the screen that asked (the sign-in choice opened underneath used to get
    // the error card).
    void backDoesNothingWhileTheRequestRuns() {
        // Asked before the fault is set, because the delay on api/signin would hold up this
        // request too.
        const QString expected = m_rig.refusalText(
            "api/signin", {{"username", "nobody-here"}, {"password", "wrong-pass"}});
        // The 800 ms delay keeps the request running while the overlay and the back request are
        // checked.
        QVERIFY(
            m_rig.control("fault", {{"path", "api/signin"}, {"kind", "slow"}, {"delay_ms", 800}}));
        auto* signin = open<SigninState>("Signin");
        signin->setUserName("nobody-here");
        signin->setPassword("wrong-pass");
        signin->signIn();
        QVERIFY(app().busy.isVisible());
        // The back request reports true although the stack stays as it was, so the return value
        // alone does not show that a screen changed.
        QVERIFY(app().navigator.requestBack());
        QCOMPARE(app().navigator.stack(), QStringList{"Signin"});
        QVERIFY(waitForDialog());
        QVERIFY(m_rig.control("fault", {{"path", "api/signin"}, {"kind", "none"}}));
        QCOMPARE(app().dialogs.message(), expected);
        QCOMPARE(app().navigator.stack(), QStringList{"Signin"});
        // Once the overlay and the card are gone, back works again.
        app().dialogs.pressButton();
        QVERIFY(app().navigator.requestBack());
        // With Signin as the only entry, going back opens the sign-in choice on top of it instead
        // of emptying the stack.
        QCOMPARE(app().navigator.stack(), (QStringList{"Signin", "SelectLogin"}));
    }

    void undecodableAnswerShowsTheGenericMessage() {
        QVERIFY(m_rig.control("fault", {{"path", "api/signin"}, {"kind", "garbage"}}));
        auto* signin = open<SigninState>("Signin");
        signin->setUserName("whoever");
        signin->setPassword("whatever");
        signin->signIn();
        QVERIFY(waitForDialog());
        QVERIFY(m_rig.control("fault", {{"path", "api/signin"}, {"kind", "none"}}));
        // There is no readable service message to show, so the client falls back on its own
        // translated text.
        QCOMPARE(app().dialogs.message(), app().localization.translate("MainError"));
        QVERIFY(!app().store->contains(pref::kToken));
    }

    // Starts the screen's action for an account request path with a valid form (signing in as
    // `user`); returns the screen's name.
    QString startAction(const QString& path, const QString& user = QStringLiteral("someone")) {
        // Only this branch uses `user`; the sign-up and recovery branches fill in names of their
        // own.
        if (path == "api/signin") {
            auto* signin = open<SigninState>("Signin");
            signin->setUserName(user);
            signin->setPassword("secret12");
            signin->signIn();
            return QStringLiteral("Signin");
        }
        if (path == "api/signup") {
            auto* signup = open<SignupState>("Signup", {{"countryCode", "US"}});
            signup->setFullName("New Account");
            // A new name for each call, so that the service does not refuse the sign-up as already
            // taken.
            signup->setUserName(uniqueName("new"));
            signup->setPassword("secret12");
            signup->signUp();
            return QStringLiteral("Signup");
        }
        // Any path other than the two above ends up here.
        auto* forgot = open<ForgotPasswordState>("ForgotPassword");
        forgot->setRecovery("someone");
        forgot->sendPassword();
        return QStringLiteral("ForgotPassword");
    }

    // An answer that does not come within the request limit ends like any failed request: the
    // overlay goes, "MainError" shows, the user stays on the screen.
    void unansweredActionEndsWithTheGenericMessage_data() {
        QTest::addColumn<QString>("path");
        for (const char* path : {"api/signin", "api/signup", "api/forgotpassword"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }
    void unansweredActionEndsWithTheGenericMessage() {
        QFETCH(QString, path);
        // Replaces the client from init() with one that gives up after 1500 ms. The service holds
        // its answer for 10000 ms and the wait below ends at 7000 ms, so a dialog seen in that
        // time comes from the client's limit and not from a late answer.
        QVERIFY(m_rig.newClient(std::chrono::milliseconds(1500)));
        QVERIFY(m_rig.control(
            "fault", {{"path", path.toStdString()}, {"kind", "slow"}, {"delay_ms", 10000}}));
        const QString screen = startAction(path);
        QVERIFY(app().busy.isVisible());
        // Well before the held-back answer would come.
        const bool shown = spinUntil([&] { return app().dialogs.isOpen(); }, 7000);
        // Cleared before `shown` is checked: a failing QVERIFY returns from the function at once
        // and would leave the slow fault in place for later cases.
        QVERIFY(m_rig.control("fault", {{"path", path.toStdString()}, {"kind", "none"}}));
        QVERIFY(shown);
        QCOMPARE(app().dialogs.message(), app().localization.translate("MainError"));
        QVERIFY(!app().busy.isVisible());
        QCOMPARE(app().navigator.current(), screen);
        QVERIFY(!app().store->contains(pref::kToken));
    }

    // The service accepts, but the token cannot be protected here (a folder where the key file
    // belongs): no signed-in screen without a token, the user is told.
    void tokenThatCannotBeKeptEndsWithTheGenericMessage_data() {
        QTest::addColumn<QString>("path");
        // Recovery has no row because it leads to the sign-in screen and not to a signed-in one.
        for (const char* path : {"api/signin", "api/signup"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }
    void tokenThatCannotBeKeptEndsWithTheGenericMessage() {
        QFETCH(QString, path);
        const QString user = uniqueName("keyless");
        ClientRig rig(m_rig.tls(), m_rig.base(), "RIG-DEVICE-0003");
        // Registers the account directly, so that the sign-in row has valid credentials. The
        // sign-up row does not use this account, since startAction() picks a fresh name.
        QVERIFY(rig.post("api/signup",
                         {{"name", "Key Less"},
                          {"username", user.toStdString()},
                          {"password", "secret12"},
                          {"email", ""},
                          {"country", "US"}},
                         TokenMode::Empty)
                    .succeeded());
        // mkdir() fails where a file of that name exists, so a key file has to go first. The
        // result is not checked, as there may be no such file yet.
        QFile::remove(app().dir.filePath("secret.key"));
        QVERIFY(QDir(app().dir.path()).mkdir("secret.key"));

        const QString screen = startAction(path, user);
        QVERIFY(waitForDialog());
        QCOMPARE(app().dialogs.message(), app().localization.translate("MainError"));
        QVERIFY(!app().busy.isVisible());
        // The screen that asked is still the only entry, so Home was not opened even though the
        // service accepted.
        QCOMPARE(app().navigator.stack(), QStringList{screen});
        QVERIFY(!app().store->contains(pref::kToken));
    }

    void refusedSignUpKeepsTheForm() {
        const QString user = uniqueName("taken");
        const std::vector<std::pair<std::string, std::string>> form{
            {"name", "First Owner"},
            {"username", user.toStdString()},
            {"password", "secret12"},
            {"email", ""},
            {"country", "US"}};
        m_rig.refusalText("api/signup", form);  // the first owner takes the name
        // The second identical request meets the name taken by the first and returns the refusal.
        // refusalText() takes the form by value, so `form` is still intact here.
        const QString expected = m_rig.refusalText("api/signup", form);
        QVERIFY(!expected.isEmpty());
        auto* signup = open<SignupState>("Signup", {{"countryCode", "US"}});
        signup->setFullName("Second Owner");
        signup->setUserName(user);
        signup->setPassword("secret12");
        signup->signUp();
        QVERIFY(waitForDialog());
        QCOMPARE(app().dialogs.message(), expected);
        QCOMPARE(app().navigator.current(), QStringLiteral("Signup"));
        QCOMPARE(signup->fullName(), QStringLiteral("Second Owner"));
        QVERIFY(!app().store->contains(pref::kToken));
    }

    // A short entry never leaves the screen; a three-character one does, and the answer opens
    // the sign-in screen with the service's message over it.
    void recoveryOpensSignInWithTheMessage() {
        // refusalText() returns the message of whatever reply arrives, so it also serves for a
        // request that the service accepts.
        const QString expected = m_rig.refusalText("api/forgotpassword", {{"email", "abc"}});
        QVERIFY(!expected.isEmpty());
        auto* forgot = open<ForgotPasswordState>("ForgotPassword");
        forgot->setRecovery("ab");
        forgot->sendPassword();
        // Two characters are stopped on the client: the field gets an error key and no request
        // starts, hence no overlay.
        QCOMPARE(forgot->recoveryError(), QStringLiteral("EmailUserErr"));
        QVERIFY(!app().busy.isVisible());

        forgot->setRecovery("abc");
        forgot->sendPassword();
        // The next valid attempt also clears the error left by the short entry.
        QCOMPARE(forgot->recoveryError(), QString());
        QVERIFY(app().busy.isVisible());
        QVERIFY(waitForDialog());
        QCOMPARE(app().dialogs.message(), expected);
        // Sign-in is opened on top and the recovery screen stays underneath, which is why `forgot`
        // can still be read below.
        QCOMPARE(app().navigator.stack(), (QStringList{"ForgotPassword", "Signin"}));
        QCOMPARE(forgot->recovery(), QString());
        QVERIFY(!app().busy.isVisible());
        app().dialogs.pressButton();
        QCOMPARE(app().navigator.current(), QStringLiteral("Signin"));
    }

    // The service trims the entry: three blanks pass here and are refused there.
    void refusedRecoveryStaysWithTheField() {
        // Three blanks count as three characters for the client's length check, so the request
        // does go out.
        const QString expected = m_rig.refusalText("api/forgotpassword", {{"email", "   "}});
        auto* forgot = open<ForgotPasswordState>("ForgotPassword");
        forgot->setRecovery("   ");
        forgot->sendPassword();
        QVERIFY(waitForDialog());
        QCOMPARE(app().dialogs.message(), expected);
        // If both texts were equal, the comparison above could not tell the service's refusal from
        // a failed request.
        QVERIFY(expected != app().localization.translate("MainError"));
        QCOMPARE(forgot->recovery(), QStringLiteral("   "));
        QCOMPARE(app().navigator.stack(), QStringList{"ForgotPassword"});
    }

    // The mail goes to the account that the user name names.
    void recoveryReachesTheAccount() {
        const QString user = uniqueName("mail");
        const std::string email = user.toStdString() + "@example.com";
        ClientRig rig(m_rig.tls(), m_rig.base(), "RIG-DEVICE-0002");
        // Posted directly because this account needs an e-mail address; the account made through
        // the sign-up screen above is stored without one.
        QVERIFY(rig.post("api/signup",
                         {{"name", "Mail Owner"},
                          {"username", user.toStdString()},
                          {"password", "secret12"},
                          {"email", email},
                          {"country", "US"}},
                         TokenMode::Empty)
                    .succeeded());
        auto* forgot = open<ForgotPasswordState>("ForgotPassword");
        forgot->setRecovery(user);
        forgot->sendPassword();
        QVERIFY(waitForDialog());
        // The list is read once, after the dialog, so the mail must be recorded by the time the
        // service has answered.
        const auto mails = m_rig.controlGet("mails");
        // The list can hold mails from other cases of this run, so one match on the unique address
        // is enough.
        bool found = false;
        for (const auto& mail : mails["mails"])
            found = found || mail.value("to", "") == email;
        QVERIFY2(found, mails.dump().c_str());
    }
};

// The Q_OBJECT class is declared in this .cpp, so its generated moc code has to be included below.
QTEST_MAIN(AccountServiceTest)
#include "tst_account_service.moc"

// The account screens' states without a service: validation, links, back requests, the sign-up
// country rule, and failures that never reach the service.

#include <time.h>

#include <QTest>

#include "account/account_screens.h"
#include "account/forgot_password_state.h"
#include "account/signin_state.h"
#include "account/signup_state.h"
#include "app_fixture.h"
#include "components/country/country_picker.h"
#include "loopback.h"
#include "run_task.h"
#include "shell/config_document.h"

namespace {

// The zone belongs to the whole process and outlasts the test that sets it, so init() puts it
// back. tzset() makes the C library read the changed variable.
void setTimeZone(const char* zone) {
    qputenv("TZ", zone);
    tzset();
}

// A document with the given MAIN_CONFIG values.
void storeDocument(PreferenceStore& store, const std::string& countryCode,
                   const std::string& webUrl) {
    // Building the document as JSON and dumping it lets the library escape the values, so a code
    // or address needs no quoting by the caller.
    nlohmann::ordered_json doc = {
        {"USER", {{"STATUS", "ACTIVE"}}},
        {"MAIN_CONFIG", {{"COUNTRY_CODE", countryCode}, {"URL", webUrl}}},
    };
    configdoc::write(store, doc.dump());
}

}  // namespace

// Works on the states directly, with no QML loaded: the navigator creates a state when its screen
// opens, and the tests call its methods as the form would. Results are read from the state's error
// texts and from the fixture's navigator, dialogs, store and busy overlay. The fixture is rebuilt
// for each test function and data row.
class AccountStatesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> m_app;

    // Pushes the screen on top, so the first call in a test makes it the only entry. Returns null
    // if the navigator refuses the name or the state is not a State. The navigator keeps
    // ownership; the pointer is good only while the screen is on the stack.
    template <typename State>
    State* open(const char* name, const QVariantMap& arguments = {}) {
        if (!m_app->navigator.openOnTop(name, arguments))
            return nullptr;
        return qobject_cast<State*>(m_app->navigator.currentState());
    }

private slots:
    void init() {
        // The sign-up country depends on the machine's zone. A fixed UTC keeps a computer set to
        // Iranian time from turning an expected US into IR, and undoes the zone left by an earlier
        // row.
        setTimeZone("UTC");
        m_app = std::make_unique<AppFixture>();
        registerAccountScreens(m_app->services());
        // The account screens lead to these three, and navigation to an unregistered name fails. A
        // plain QObject is enough as their state, since only the stack and the arguments are
        // examined.
        for (const char* other : {"SelectLogin", "Home", "WebView"})
            m_app->navigator.registerScreen(other, QUrl("qrc:/none.qml"),
                                            [](const QVariantMap&) { return new QObject; });
    }
    // Destroys the fixture while the application object still exists, and with it the states, so
    // nothing carries over to the next test.
    void cleanup() { m_app.reset(); }

    void emptySigninFieldsSendNothing() {
        auto* signin = open<SigninState>("Signin");
        QVERIFY(signin);
        signin->signIn();
        QCOMPARE(signin->userNameError(), QStringLiteral("UsernameError"));
        QCOMPARE(signin->passwordError(), QStringLiteral("PasswordError"));
        // The overlay appears as soon as a request starts, so its absence shows that validation
        // stopped the sign-in.
        QVERIFY(!m_app->busy.isVisible());
        // The setter filters before storing: the space and the exclamation mark of "a b!c" are
        // dropped, and what is validated is "abc".
        signin->setUserName("a b!c");
        QCOMPARE(signin->userName(), QStringLiteral("abc"));
        signin->signIn();
        // Both fields are validated again on every attempt, so the corrected one loses its error
        // while the other keeps its own.
        QCOMPARE(signin->userNameError(), QString());
        QCOMPARE(signin->passwordError(), QStringLiteral("PasswordError"));
        QVERIFY(!m_app->busy.isVisible());
        QVERIFY(!m_app->dialogs.isOpen());
    }

    void backOpensTheSignInChoiceOnTop_data() {
        QTest::addColumn<QString>("screen");
        QTest::newRow("sign-in") << "Signin";
        QTest::newRow("sign-up") << "Signup";
        QTest::newRow("recovery") << "ForgotPassword";
    }
    void backOpensTheSignInChoiceOnTop() {
        QFETCH(QString, screen);
        // The screen is the only entry, so there is nothing beneath it to go back to; the back
        // request adds the sign-in choice and keeps the screen below.
        QVERIFY(m_app->navigator.replaceAll(screen));
        QVERIFY(m_app->navigator.requestBack());
        QCOMPARE(m_app->navigator.stack(), (QStringList{screen, "SelectLogin"}));
    }

    void linksOpenTheirScreensOnTop() {
        auto* signin = open<SigninState>("Signin");
        signin->forgotPassword();
        auto* forgot = qobject_cast<ForgotPasswordState*>(m_app->navigator.currentState());
        QVERIFY(forgot);
        forgot->signIn();
        // The link back to sign-in pushes a new entry and does not return to the one below, so
        // "Signin" is on the stack twice.
        QCOMPARE(m_app->navigator.stack(), (QStringList{"Signin", "ForgotPassword", "Signin"}));
    }

    void signupLinkPassesTheDocumentsCountry_data() {
        QTest::addColumn<QString>("documentCode");
        QTest::addColumn<QString>("passed");
        // An empty code in the document falls back to US, while a filled one is passed on
        // unchanged.
        QTest::newRow("empty means US") << ""
                                        << "US";
        QTest::newRow("DE") << "DE"
                            << "DE";
    }
    void signupLinkPassesTheDocumentsCountry() {
        QFETCH(QString, documentCode);
        QFETCH(QString, passed);
        // Stored before the screen opens, because the link reads the country from this document.
        storeDocument(*m_app->store, documentCode.toStdString(), "https://web.test/");
        auto* signin = open<SigninState>("Signin");
        signin->signupButton();
        auto* signup = qobject_cast<SignupState*>(m_app->navigator.currentState());
        QVERIFY(signup);
        QCOMPARE(m_app->navigator.stack(), (QStringList{"Signin", "Signup"}));
        // The passed argument, the form's country and the picker's code have to agree, or the user
        // would see one country and send another. In UTC no preset changes them.
        QCOMPARE(signup->cOUNTRYCODE(), passed);
        QCOMPARE(signup->country(), passed);
        QCOMPARE(signup->countryField()->code(), passed);
    }

    void pickerInitialCode_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("initial");
        // Offsets are seconds east of UTC: 3.5 * 3600 = 12600 and 4.5 * 3600 = 16200. Both give IR
        // whatever the caller asked for; other offsets keep the caller's code.
        QTest::newRow("+03:30") << 12600 << "US"
                                << "IR";
        QTest::newRow("+04:30") << 16200 << "DE"
                                << "IR";
        QTest::newRow("+01:00") << 3600 << "US"
                                << "US";
        // The offset is matched exactly, not as a range: one second more and the caller's US
        // stays.
        QTest::newRow("+03:30 and a second") << 12601 << "US"
                                             << "US";
        // The sign counts as well: the same distance west of UTC is no match.
        QTest::newRow("-03:30") << -12600 << "US"
                                << "US";
        QTest::newRow("+04:00") << 14400 << "AE"
                                << "AE";
    }
    void pickerInitialCode() {
        QFETCH(int, offset);
        QFETCH(QString, caller);
        QFETCH(QString, initial);
        QCOMPARE(SignupState::pickerInitialCode(offset, caller), initial);
    }

    // The machine's zone decides: the form's country is the picker's even when it is never
    // touched.
    void timeZonePresetsIran_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("country");
        QTest::newRow("Tehran, +03:30") << QByteArray("Asia/Tehran") << "IR";
        // The rule looks at the offset and not at the place, so Kabul presets IR too. Kolkata, at
        // 19800 seconds, keeps the caller's GB.
        QTest::newRow("Kabul, +04:30") << QByteArray("Asia/Kabul") << "IR";
        QTest::newRow("Lagos, +01:00") << QByteArray("Africa/Lagos") << "GB";
        QTest::newRow("Kolkata, +05:30") << QByteArray("Asia/Kolkata") << "GB";
    }
    void timeZonePresetsIran() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, country);
        // Replaces the UTC set by init() and has to come before open(), because the country is
        // settled when the state is created.
        setTimeZone(zone.constData());
        auto* signup = open<SignupState>("Signup", {{"countryCode", "GB"}});
        QCOMPARE(signup->country(), country);
        QCOMPARE(signup->countryField()->code(), country);
    }

    // The agreement pages open in the window's web page screen (which sets the account cookies
    // there), not in the system browser.
    void agreementLinksOpenTheWebPages() {
        storeDocument(*m_app->store, "US", "https://web.test/base/");
        auto* signup = open<SignupState>("Signup");
        QCOMPARE(signup->webAddress(), QStringLiteral("https://web.test/base/"));
        signup->openTerms();
        QCOMPARE(m_app->navigator.current(), QStringLiteral("WebView"));
        QCOMPARE(m_app->navigator.currentArguments().value("address").toString(),
                 QStringLiteral("https://web.test/base/index/terms"));
        QCOMPARE(m_app->navigator.currentArguments().value("pageName").toString(),
                 m_app->localization.translate("Terms"));
        // Back to the sign-up screen, whose state stayed alive beneath the web page, so the
        // pointer can still be used.
        m_app->navigator.pop();
        signup->openPrivacy();
        QCOMPARE(m_app->navigator.currentArguments().value("address").toString(),
                 QStringLiteral("https://web.test/base/index/privacy"));
        // Leaves time for a queued call to the system browser, which an immediate check would
        // miss.
        QTest::qWait(20);
        QVERIFY(m_app->platform.opened.isEmpty());
    }

    void noWebAddressNoAgreement() {
        storeDocument(*m_app->store, "US", "");
        auto* signup = open<SignupState>("Signup");
        QCOMPARE(signup->webAddress(), QString());
        // Without a base address there is no page to build, so the link does nothing: neither the
        // browser nor the web page screen opens.
        signup->openTerms();
        QTest::qWait(20);
        QVERIFY(m_app->platform.opened.isEmpty());
        QCOMPARE(m_app->navigator.current(), QStringLiteral("Signup"));
    }

    void signupValidatorsStopBeforeTheRequest() {
        auto* signup = open<SignupState>("Signup");
        signup->setFullName("Ana B");
        signup->setUserName("a b");  // the space is dropped: two characters remain
        signup->setPassword("12345");
        signup->setEmail("nope@");
        // Validation does not stop at the first error. The five units of "Ana B" pass, while the
        // user name, the password of five and the unfinished address are all reported in one
        // attempt.
        signup->signUp();
        QCOMPARE(signup->userName(), QStringLiteral("ab"));
        QCOMPARE(signup->fullNameError(), QString());
        QCOMPARE(signup->userNameError(), QStringLiteral("UsernameError"));
        QCOMPARE(signup->passwordError(), QStringLiteral("PasswordLengthError"));
        QCOMPARE(signup->emailError(), QStringLiteral("EmailOPErr"));
        QVERIFY(!m_app->busy.isVisible());
        // Full names keep spaces, even doubled ones, where the user name setter removes them.
        signup->setFullName("Ana  B");
        QCOMPARE(signup->fullName(), QStringLiteral("Ana  B"));
    }

    // Back with the country picker open closes the picker and nothing else.
    void backClosesThePickerFirst() {
        auto* signup = open<SignupState>("Signup");
        signup->countryField()->openPicker();
        QVERIFY(signup->countryField()->dialog());
        // The request counts as handled although the stack does not change: the open picker takes
        // it before the screen can react by opening the sign-in choice.
        QVERIFY(m_app->navigator.requestBack());
        QVERIFY(!signup->countryField()->dialog());
        QCOMPARE(m_app->navigator.stack(), QStringList{"Signup"});
    }

    void recoveryNeedsThreeCharacters() {
        auto* forgot = open<ForgotPasswordState>("ForgotPassword");
        // Two characters is one below the minimum, so the error shows at the field, with no dialog
        // and no request.
        forgot->setRecovery("ab");
        forgot->sendPassword();
        QCOMPARE(forgot->recoveryError(), QStringLiteral("EmailUserErr"));
        QVERIFY(!m_app->busy.isVisible());
        QVERIFY(!m_app->dialogs.isOpen());
    }

    // A service nobody answers: the generic message, nothing stored, the overlay gone, the
    // fields kept.
    void unreachableServiceShowsTheGenericMessage() {
        // A port that was just found free has no listener, so the connection fails locally and the
        // test needs no network.
        const quint16 port = loopback::freePort();
        m_app->store->setString(pref::kUrl, "http://127.0.0.1:" + std::to_string(port) + "/");
        const QString mainError = m_app->localization.translate("MainError");

        auto* signin = open<SigninState>("Signin");
        signin->setUserName("someone");
        signin->setPassword("secret1");
        signin->signIn();
        // Checked before the event loop runs: the overlay must already cover the form when
        // signIn() returns, or a second tap could start another request.
        QVERIFY(m_app->busy.isVisible());
        // Runs the event loop until the message opens; the 20 seconds are only an upper limit.
        QVERIFY(spinUntil([&] { return m_app->dialogs.isOpen(); }, 20000));
        QCOMPARE(m_app->dialogs.message(), mainError);
        QCOMPARE(m_app->dialogs.buttonText(), m_app->localization.translate("Confirm"));
        QCOMPARE(m_app->dialogs.icon(), QStringLiteral("error_outline"));
        // Neither a tap outside nor the back request closes this message, so the button is the
        // only way out.
        QVERIFY(!m_app->dialogs.barrierDismissible());
        QVERIFY(m_app->dialogs.blocksBack());
        QVERIFY(!m_app->busy.isVisible());
        QVERIFY(!m_app->store->contains(pref::kToken));
        // Has to happen before the second half: with this message still open, the next wait would
        // succeed at once and check the old one.
        m_app->dialogs.pressButton();

        auto* forgot = open<ForgotPasswordState>("ForgotPassword");
        forgot->setRecovery("someone");
        forgot->sendPassword();
        QVERIFY(spinUntil([&] { return m_app->dialogs.isOpen(); }, 20000));
        QCOMPARE(m_app->dialogs.message(), mainError);
        // The typed text survives the failure and the screen stays, so the user can try again
        // without typing it anew.
        QCOMPARE(forgot->recovery(), QStringLiteral("someone"));
        QCOMPARE(m_app->navigator.current(), QStringLiteral("ForgotPassword"));
        QVERIFY(!m_app->busy.isVisible());
    }
};

QTEST_MAIN(AccountStatesTest)
#include "tst_account_states.moc"

// The account forms' character filters and validators.

#include <QTest>

#include "account/account_input.h"

using namespace accountinput;

// The filters return the typed text without the characters they refuse; the validators return the
// key of an error text, or an empty string when the input is accepted. Most cases are table rows,
// so a new rule usually needs a row and no new code.
class AccountInputTest : public QObject {
    Q_OBJECT

private slots:
    void userNameFilter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // The space and the exclamation mark go; hyphen, underscore, full stop and the Persian
        // digit U+06F1 stay.
        QTest::newRow("pasted punctuation and a space")
            << QString::fromUtf8("a b!c-d_e.f\u06f1") << QString::fromUtf8("abc-d_e.f\u06f1");
        QTest::newRow("Persian letters and digits stay")
            << QString::fromUtf8("\u0639\u0644\u06cc \u06f1\u06f2\u06f3")
            << QString::fromUtf8("\u0639\u0644\u06cc\u06f1\u06f2\u06f3");
        // U+0660 and U+0669 are the two ends of the Arabic-Indic digit range, which is separate
        // from the Persian digits that start at U+06F0.
        QTest::newRow("Arabic-Indic digits stay")
            << QString::fromUtf8("\u0660\u0669x") << QString::fromUtf8("\u0660\u0669x");
        // U+00E9 and U+0416 are letters too, yet they are dropped: the filter goes by a fixed
        // alphabet, so a general "is a letter" test could not replace it.
        QTest::newRow("Arabic marks, tatweel and other scripts go")
            << QString::fromUtf8("\u064b\u0640\u00e9\u0416z@#") << QStringLiteral("z");
        // In a QString the emoji is a surrogate pair. Both halves have to go, as a lone half would
        // leave invalid UTF-16 behind.
        QTest::newRow("an emoji goes as a whole")
            << QString::fromUtf8("a\U0001F600b") << QStringLiteral("ab");
        QTest::newRow("control characters go")
            << QStringLiteral("a\tb\nc") << QStringLiteral("abc");
    }
    void userNameFilter() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(allowUserName(typed), kept);
    }

    // Every letter of the account alphabet passes; its neighbours in the block do not.
    void everyAlphabetLetterPasses() {
        // Both the Persian and the Arabic forms of kaf and yeh are in the list (U+06A9 and U+0643,
        // U+06CC and U+064A), so text from either keyboard passes unchanged.
        const QString letters = QString::fromUtf8(
            "\u06a9\u06cc\u0686\u0698\u0622\u063a\u0638\u0636\u0630\u062e\u062b\u062a\u0634"
            "\u0631\u0642\u0635\u062c\u0641\u0639\u0633\u0646\u0645\u0644\u0629\u0649\u0643"
            "\u064a\u0637\u0626\u0621\u0624\u062d\u0632\u0648\u0647\u062f\u0628\u0627\u067e"
            "\u06af");
        // Guards the literal itself: a letter lost while editing it would otherwise go unnoticed.
        // These letters take one code unit apiece, so size() equals their number.
        QCOMPARE(letters.size(), 40);
        QCOMPARE(allowUserName(letters), letters);
        // Alef with madda, U+0622, is in the alphabet, but alef with hamza above or below, U+0623
        // and U+0625, is not. Of these six characters only the digit U+06F0 remains.
        const QString outside = QString::fromUtf8("\u0623\u0625\u0671\u06c0\u06d2\u06f0");
        QCOMPARE(allowUserName(outside), QString::fromUtf8("\u06f0"));
    }

    // The two filters differ over the space. Full names keep it, and a double space is not
    // collapsed; user names lose it. The exclamation mark goes from a full name as well.
    void fullNameKeepsSpaces() {
        QCOMPARE(allowFullName(QStringLiteral("Ana  Maria-Li!")), QStringLiteral("Ana  Maria-Li"));
        QCOMPARE(allowUserName(QStringLiteral("Ana Maria")), QStringLiteral("AnaMaria"));
    }

    // The form column selects the validator, and an empty key means that the text is accepted.
    void validators_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::newRow("sign-in user empty") << "signinUser"
                                            << ""
                                            << "UsernameError";
        // Signing in only demands that something is typed; the minimum lengths apply to sign-up,
        // so one character is enough here.
        QTest::newRow("sign-in user 1") << "signinUser"
                                        << "a"
                                        << "";
        QTest::newRow("sign-in password empty") << "signinPassword"
                                                << ""
                                                << "PasswordError";
        QTest::newRow("sign-in password 1") << "signinPassword"
                                            << "x"
                                            << "";
        QTest::newRow("full name empty") << "fullName"
                                         << ""
                                         << "FullNameError";
        // Four units is one short of the minimum. "Ann B" in the next row reaches five because the
        // space counts.
        QTest::newRow("full name 4") << "fullName"
                                     << "Anna"
                                     << "FullNameError";
        QTest::newRow("full name 5") << "fullName"
                                     << "Ann B"
                                     << "";
        // Lengths count UTF-16 code units: one emoji is two.
        QTest::newRow("full name 3 chars, 5 units")
            << "fullName" << QString::fromUtf8("a\U0001F600\U0001F600") << "";
        // Two is one below the minimum of three, and too short gives the same key as empty.
        QTest::newRow("user 2") << "signupUser"
                                << "ab"
                                << "UsernameError";
        QTest::newRow("user 3") << "signupUser"
                                << "abc"
                                << "";
        QTest::newRow("user empty") << "signupUser"
                                    << ""
                                    << "UsernameError";
        QTest::newRow("password empty") << "signupPassword"
                                        << ""
                                        << "PasswordError";
        // Unlike the user name, the password has two errors: PasswordError when empty,
        // PasswordLengthError for one to five units. Six is the first accepted length.
        QTest::newRow("password 1") << "signupPassword"
                                    << "a"
                                    << "PasswordLengthError";
        QTest::newRow("password 5") << "signupPassword"
                                    << "abcde"
                                    << "PasswordLengthError";
        QTest::newRow("password 6") << "signupPassword"
                                    << "abcdef"
                                    << "";
        // Three emoji at two code units apiece reach the minimum of six, although only three
        // characters are visible.
        QTest::newRow("password 3 emoji = 6 units")
            << "signupPassword" << QString::fromUtf8("\U0001F600\U0001F600\U0001F600") << "";
        // The address is optional: empty is accepted, and the form of the address matters only
        // once something is typed.
        QTest::newRow("email empty") << "email"
                                     << ""
                                     << "";
        QTest::newRow("email good") << "email"
                                    << "ana@example.com"
                                    << "";
        QTest::newRow("email bad") << "email"
                                   << "ana@"
                                   << "EmailOPErr";
        QTest::newRow("email no at") << "email"
                                     << "ana.example.com"
                                     << "EmailOPErr";
        // The recovery field only has a minimum length of three, and empty gives the same key as
        // too short.
        QTest::newRow("recovery 2") << "recovery"
                                    << "ab"
                                    << "EmailUserErr";
        QTest::newRow("recovery empty") << "recovery"
                                        << ""
                                        << "EmailUserErr";
        QTest::newRow("recovery 3") << "recovery"
                                    << "abc"
                                    << "";
        // Five units with spaces pass, which shows that neither the address check nor the user
        // name filter is applied by this validator.
        QTest::newRow("recovery not an address") << "recovery"
                                                 << "a b c"
                                                 << "";
    }
    void validators() {
        QFETCH(QString, form);
        QFETCH(QString, text);
        QFETCH(QString, key);
        // Stays empty unless a validator reports an error. An unknown form name ends the row
        // through QFAIL, so a mistyped row cannot pass by accident.
        QString got;
        if (form == "signinUser")
            got = signinUserNameError(text);
        else if (form == "signinPassword")
            got = signinPasswordError(text);
        else if (form == "fullName")
            got = fullNameError(text);
        else if (form == "signupUser")
            got = signupUserNameError(text);
        else if (form == "signupPassword")
            got = signupPasswordError(text);
        else if (form == "email")
            got = emailError(text);
        else if (form == "recovery")
            got = recoveryError(text);
        else
            QFAIL("unknown form");
        QCOMPARE(got, key);
    }
};

// Only string functions are called, so a core application without a window system is enough.
QTEST_GUILESS_MAIN(AccountInputTest)
#include "tst_account_input.moc"

/*
 * Checks the decisions taken while the program starts: which bootstrap addresses to ask, whether
 * an answer is a usable main URL, whether another VPN is up, whether the cache is due for cleaning
 * and which screen comes first. The rules are plain functions that get their input as arguments,
 * including the current time and the interface names, so no network or clock is involved.
 * Addresses pass from the coded built-in list through decodeList() to addresses(), where the
 * command line can replace them. BackExitWindow is the one piece that keeps state between calls.
 */
#include <QtTest>

#include "bootstrap/bootstrap_rules.h"
#include "shell/text_codec.h"

using namespace bootstrap;

// The slots share no members, so they can run alone or in any order.
class BootstrapRulesTest : public QObject {
    Q_OBJECT

private slots:
    // The default build holds six HTTPS addresses at reserved names, coded as Base64 of JSON.
    void builtInListIsCodedJsonOfSixReservedAddresses() {
        const std::string coded = builtInList();
        const auto json = textcodec::base64Decode(coded);
        // A failed QVERIFY returns from the slot, so the dereference on the next line is not
        // reached without a value.
        QVERIFY(json);
        QVERIFY(json->front() == '[');
        QVERIFY(coded.find("https") == std::string::npos);  // not in clear
        const std::vector<std::string> list = decodeList(coded);
        QCOMPARE(list.size(), size_t(6));
        for (const std::string& url : list) {
            const QUrl parsed(QString::fromStdString(url));
            QCOMPARE(parsed.scheme(), QStringLiteral("https"));
            // The top-level name "invalid" is reserved and never resolves in public DNS, so a
            // default build cannot reach a real host through this list.
            QVERIFY2(parsed.host().endsWith(QLatin1String(".invalid")), url.c_str());
        }
        // Without arguments the built-in list is used, in its own order.
        QCOMPARE(addresses({}), list);
    }

    void decodeListSkipsWhatIsNotAnAddressList() {
        // Entries that are not strings are dropped one by one: 5 and null go, while both addresses
        // around them stay.
        QCOMPARE(decodeList(textcodec::base64Encode("[\"https://a/\", 5, null, \"https://b/\"]")),
                 (std::vector<std::string>{"https://a/", "https://b/"}));
        // An object instead of an array, text that is not JSON and text that is not Base64 each
        // give an empty list. The caller gets no exception and has to be ready for a list without
        // entries.
        QVERIFY(decodeList(textcodec::base64Encode("{\"a\":\"https://a/\"}")).empty());
        QVERIFY(decodeList(textcodec::base64Encode("not json")).empty());
        QVERIFY(decodeList("%%%").empty());
    }

    void commandLineAddressesReplaceTheList() {
        // Covers both spellings, the value as the next argument and the value after an equals
        // sign. "--profile-dir" and its value stand between them and must not be taken for an
        // address.
        const QStringList args{
            "Tovren",        "--bootstrap-url", "https://127.0.0.1:1/index/url",
            "--profile-dir", "/tmp/x",          "--bootstrap-url=https://h/index/url"};
        // The two addresses keep their command-line order and replace the six built-in ones;
        // appending would give eight.
        QCOMPARE(addresses(args), (std::vector<std::string>{"https://127.0.0.1:1/index/url",
                                                            "https://h/index/url"}));
        // A trailing option without its value adds nothing.
        QCOMPARE(addresses({"Tovren", "--bootstrap-url"}), decodeList(builtInList()));
    }

    // What a bootstrap answer yields as the main URL: the trimmed https address, or nothing.
    void mainUrlOfAnAnswer_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("mainUrl");  // null: not a main URL
        QTest::newRow("https") << QByteArray("https://api.example.net/")
                               << "https://api.example.net/";
        QTest::newRow("loopback with port")
            << QByteArray("https://127.0.0.1:4431/") << "https://127.0.0.1:4431/";
        QTest::newRow("trailing newline")
            << QByteArray("https://api.example.net/\n") << "https://api.example.net/";
        QTest::newRow("crlf and spaces")
            << QByteArray("  https://api.example.net/v2/ \r\n") << "https://api.example.net/v2/";
        // A hex escape runs on for as long as hex digits follow. It ends after BF just because "h"
        // is not one; an address starting with a letter from a to f would be swallowed into the
        // escape.
        QTest::newRow("byte order mark")
            << QByteArray("\xEF\xBB\xBFhttps://api.example.net/\n") << "https://api.example.net/";
        QTest::newRow("plain http") << QByteArray("http://api.example.net/") << QString();
        QTest::newRow("plain http, padded")
            << QByteArray(" http://api.example.net/\n") << QString();
        QTest::newRow("other scheme") << QByteArray("ftp://api.example.net/") << QString();
        // An error page sent in place of the address must not be taken for the main URL.
        QTest::newRow("html page")
            << QByteArray("<html><body>502 Bad Gateway</body></html>") << QString();
        QTest::newRow("empty") << QByteArray("") << QString();
        QTest::newRow("white space only") << QByteArray(" \r\n\t") << QString();
        QTest::newRow("relative path") << QByteArray("/index/url") << QString();
        QTest::newRow("bare word") << QByteArray("maintenance") << QString();
        // White space is trimmed at the ends only. A blank within the address makes the whole
        // answer unusable instead of being cut out or encoded.
        QTest::newRow("space inside") << QByteArray("https://api.example.net/a b/") << QString();
    }
    void mainUrlOfAnAnswer() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, mainUrl);
        const auto got = mainUrlOf(answer.toStdString());
        // A null mainUrl stands for "no address expected". Presence is compared first, so the
        // dereference below happens only when both sides have a value.
        QCOMPARE(got.has_value(), !mainUrl.isNull());
        // Compared as bytes: a conversion to QString would drop a leading byte order mark.
        if (got)
            QCOMPARE(QByteArray::fromStdString(*got), mainUrl.toUtf8());
    }

    // The match is a case-sensitive search within the name, which is how "utun3" is caught through
    // "tun". "pptp-vpn" does not contain "ppp", so it needs a rule of its own.
    void anotherVpnIsSeenByInterfaceName_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("active");
        QTest::newRow("ethernet and wifi") << QStringList{"lo", "eth0", "wlan0"} << false;
        QTest::newRow("tun") << QStringList{"lo", "tun0"} << true;
        QTest::newRow("inside a name") << QStringList{"utun3"} << true;
        QTest::newRow("ppp") << QStringList{"ppp0"} << true;
        QTest::newRow("pptp") << QStringList{"pptp-vpn"} << true;
        QTest::newRow("upper case is not") << QStringList{"TUN0", "PPP1"} << false;
        QTest::newRow("wireguard is not") << QStringList{"wg0"} << false;
        QTest::newRow("none") << QStringList{} << false;
    }
    void anotherVpnIsSeenByInterfaceName() {
        QFETCH(QStringList, names);
        QFETCH(bool, active);
        QCOMPARE(anotherVpnActive(names), active);
    }

    void cacheCleanUp_data() {
        // Milliseconds in a day, as qint64 because 100 * day is 8,640,000,000 and would overflow a
        // 32-bit int. The type also has to match the qint64 column that the rows fill.
        constexpr qint64 day = 86400000;
        QTest::addColumn<QString>("clearCache");  // "<absent>" for a document without it
        QTest::addColumn<qint64>("sinceLast");
        QTest::addColumn<bool>("due");
        // The word in any mix of case switches cleaning off, however long ago the last one was.
        QTest::newRow("FALSE") << "FALSE" << 100 * day << false;
        QTest::newRow("false") << "false" << 100 * day << false;
        QTest::newRow("FaLsE") << "FaLsE" << 100 * day << false;
        QTest::newRow("absent") << "<absent>" << 100 * day << false;
        QTest::newRow("3, two days") << "3" << 2 * day << false;
        // The limit itself is not yet due: 3 * 86400000 = 259200000 ms gives false, and one
        // millisecond more gives true.
        QTest::newRow("3, exactly three days") << "3" << 3 * day << false;
        QTest::newRow("3, three days and a moment") << "3" << 3 * day + 1 << true;
        // Text that is neither "false" nor a number falls back to one day, so "TRUE" is due after
        // 86400001 ms.
        QTest::newRow("TRUE counts as one day") << "TRUE" << day + 1 << true;
        QTest::newRow("TRUE within a day") << "TRUE" << day << false;
        QTest::newRow("empty counts as one day") << "" << day + 1 << true;
        // This many days in milliseconds exceeds the 64-bit range. A wrapped product could turn
        // negative and make the cleaning due at once, which the expected false rules out.
        QTest::newRow("huge number of days") << "99999999999999999" << 100 * day << false;
        // The age equals the fixed current time, so the last cleaning is passed as 0. The cast is
        // needed because the bare literal may be a long, a different type from qint64.
        QTest::newRow("never cleaned") << "3" << qint64(1'800'000'000'000) << true;
    }
    void cacheCleanUp() {
        QFETCH(QString, clearCache);
        QFETCH(qint64, sinceLast);
        QFETCH(bool, due);
        const qint64 now = 1'800'000'000'000;
        // Stays without a value for "<absent>", which keeps a missing setting apart from an empty
        // one: the first is never due here, the second counts as one day.
        std::optional<std::string> value;
        if (clearCache != QLatin1String("<absent>"))
            value = clearCache.toStdString();
        QCOMPARE(cacheCleanDue(value, now, now - sinceLast), due);
    }

    void decimalParsing() {
        QCOMPARE(parseDecimal("10"), std::optional<int64_t>(10));
        QCOMPARE(parseDecimal("+7"), std::optional<int64_t>(7));
        QCOMPARE(parseDecimal("-2"), std::optional<int64_t>(-2));
        // The whole text has to be a decimal integer, with no blanks and no rest. "+-1" would slip
        // through a parser that drops the plus and then reads a signed number.
        for (const char* bad : {"", "abc", "1.5", " 3", "3 ", "+-1", "+", "0x10"})
            QVERIFY2(!parseDecimal(bad), bad);
    }

    // The questions are asked in a fixed order: language, then slides, then sign-in. The first row
    // has slides due and a token, yet the missing language decides.
    void whereStartUpLeads_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("slider");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("next");
        QTest::newRow("no language yet") << ""
                                         << "ACTIVE"
                                         << ""
                                         << "tok"
                                         << "SelectLang";
        QTest::newRow("slides due") << "en"
                                    << "ACTIVE"
                                    << ""
                                    << "tok"
                                    << "MSlider";
        // The same input as the row above except for the "YES", which lets the token decide and
        // leads to Home.
        QTest::newRow("slides seen, signed in") << "en"
                                                << "ACTIVE"
                                                << "YES"
                                                << "tok"
                                                << "Home";
        QTest::newRow("slides absent, signed out") << "fa"
                                                   << ""
                                                   << ""
                                                   << ""
                                                   << "SelectLogin";
        // The slider value is compared exactly, so "active" does not show the slides and the empty
        // token leads to the login choice.
        QTest::newRow("slides lower case") << "en"
                                           << "active"
                                           << ""
                                           << ""
                                           << "SelectLogin";
    }
    void whereStartUpLeads() {
        QFETCH(QString, lang);
        QFETCH(QString, slider);
        QFETCH(QString, shown);
        QFETCH(QString, token);
        QFETCH(QString, next);
        QCOMPARE(screenAfterStart(lang.toStdString(), slider.toStdString(), shown.toStdString(),
                                  token.toStdString()),
                 next);
    }

    void signupCountryDefaultsToUs() {
        QCOMPARE(signupCountry(""), QStringLiteral("US"));
        QCOMPARE(signupCountry("DE"), QStringLiteral("DE"));
    }

    // A single back request opens a one-second window; a second inside it ends the program.
    void backExitWindow() {
        BackExitWindow back;
        // Opens a window from 1000 to 2000. The press at 2001 misses it by one millisecond and
        // opens the next, which runs to 3001.
        QVERIFY(!back.press(1000));
        QVERIFY(!back.press(2001));  // too late: only a new window
        QVERIFY(back.press(3001));   // exactly at the deadline still counts
        // Would be true if the press that ended the program had also opened or extended a window.
        QVERIFY(!back.press(3002));  // the window closed with the exit request
    }
};

QTEST_GUILESS_MAIN(BootstrapRulesTest)
#include "bootstrap_rules_test.moc"

/*
 * Checks the texts by which the client describes itself: the user agent, the language code, the
 * version and the system name read from os-release data. The free functions are called directly
 * with fixed input; only the language test builds a ClientIdentity, with a temporary store and a
 * stub for the device id.
 */
#include <QtTest>

#include "shell/client_identity.h"
#include "shell/device_info.h"
#include "shell/preference_store.h"
#include "shell/service_client.h"

class IdentityTest : public QObject {
    Q_OBJECT
private slots:
    void userAgentKeepsLiteralPiecesAndAsciiRule() {
        DeviceInfo d{"Windows 11 Pro", "23H2", "Owner", "Zoë", "PC-\xF0\x9F\x98\x80", "00330-8"};
        // "ë" is one UTF-16 unit, the emoji two: one and two underscores.
        QCOMPARE(buildUserAgent(d, "fa_IR", "1.2.3.45", "ID-1"),
                 std::string(
                     "Windows Windows 11 Pro-23H2; Owner-Zo_; PC-__; 00330-8; FA; 1.2.3.45; ID-1"));
        // Empty fields keep their separators, so the position of each later field stays the same;
        // even the final space remains.
        QCOMPARE(buildUserAgent({}, "", "1.0.0.1", ""),
                 std::string("Windows -; -; ; ; ; 1.0.0.1; "));
        // NUL and DEL-range: NUL is outside U+0001..U+007F, DEL is inside.
        DeviceInfo ctl{std::string("a\0b", 3), "\x7F", "", "", "", ""};
        QCOMPARE(buildUserAgent(ctl, "en", "v", "x"),
                 std::string("Windows a_b-\x7F; -; ; ; EN; v; x"));
    }

    void languageAndVersion() {
        QCOMPARE(localeLanguage("zh_CN"), std::string("zh"));
        QCOMPARE(localeLanguage("en"), std::string("en"));
        std::string v = ClientIdentity::versionText();
        // Counts dots only, so the test survives a change of version number.
        QVERIFY(std::count(v.begin(), v.end(), '.') >= 3);  // dotted version, ".", build number
        QCOMPARE(encodeUriComponent("1.0.0.1"), std::string("1.0.0.1"));
        // A space becomes %20, not "+", and "ü" is escaped as its two UTF-8 bytes.
        QCOMPARE(encodeUriComponent("1.0 b+c/ü!~*'()"), std::string("1.0%20b%2Bc%2F%C3%BC!~*'()"));
    }

    void osRelease() {
        DeviceInfo d = parseOsRelease(
            "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
            "VERSION_ID=\"12\"\n# NAME=comment\nID=debian\n");
        // PRETTY_NAME comes first and a commented NAME last, so the key must match the whole start
        // of the line.
        QCOMPARE(d.productName, std::string("Debian GNU/Linux"));
        QCOMPARE(d.displayVersion, std::string("12"));
        // Unquoted values and a last line without a line break are accepted too.
        DeviceInfo bare = parseOsRelease("NAME=Arch\nVERSION_ID=rolling");
        QCOMPARE(bare.productName, std::string("Arch"));
        QCOMPARE(bare.displayVersion, std::string("rolling"));
        // Reads the machine running the test, so only presence can be checked.
        QVERIFY(!currentDeviceInfo().computerName.empty());
    }

    // The language told to the service (the LANG header) is one the interface has; any other
    // platform language is shown, and so told, as English.
    void languageCodeIsAnInterfaceLanguage_data() {
        QTest::addColumn<QString>("uiLocale");
        QTest::addColumn<QString>("code");
        QTest::newRow("persian") << "fa"
                                 << "fa";
        QTest::newRow("chinese with country") << "zh_CN"
                                              << "zh";
        QTest::newRow("arabic with country") << "ar_EG"
                                             << "ar";
        QTest::newRow("turkish") << "tr"
                                 << "tr";
        QTest::newRow("english") << "en_US"
                                 << "en";
        QTest::newRow("german") << "de"
                                << "en";
        QTest::newRow("posix C locale") << "C"
                                        << "en";
        QTest::newRow("none") << ""
                              << "en";
    }
    void languageCodeIsAnInterfaceLanguage() {
        QFETCH(QString, uiLocale);
        QFETCH(QString, code);
        struct NoHost : DeviceIdSource {
            QCoro::Task<std::string> hostDeviceId() override { co_return "id"; }
        } host;
        // Declared before the store, so the directory is removed only after the store is
        // destroyed.
        QTemporaryDir dir;
        PreferenceStore store(dir.path());
        // The two callbacks differ on purpose: if the code came from the second, the "persian" row
        // would give "en" instead of "fa".
        ClientIdentity identity(
            store, host, {}, [&] { return uiLocale.toStdString(); }, [] { return "en_US"; });
        QCOMPARE(QString::fromStdString(identity.languageCode()), code);
    }
};

QTEST_APPLESS_MAIN(IdentityTest)
#include "identity_test.moc"

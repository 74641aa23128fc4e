// The core configuration preparation: the IP literal rule, the DNS pick and the log rewrite as
// pure functions, and the log file handling against a recording host.

#include <QFile>
#include <QTest>
#include <random>
#include <regex>

#include "bridge_fixture.h"
#include "connection/config_core.h"
#include "run_task.h"

using configcore::Json;

namespace {

// The rule as the service's clients have always written it, used to cross-check the hand parser.
const std::regex& referenceIpPattern() {
    // Compiled once and kept, since building this pattern is slow and the generated test matches
    // it 30000 times. A plain IPv4 part may have leading zeros up to three digits ("001"), while
    // an IPv4 tail after "::" accepts "01" but not "001". The hand parser has to keep both
    // variants.
    static const std::regex re(
        R"(^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$|^((([0-9a-fA-F]{1,4}:){7,7}[0-9a-fA-F]{1,4}|([0-9a-fA-F]{1,4}:){1,7}:|([0-9a-fA-F]{1,4}:){1,6}:[0-9a-fA-F]{1,4}|([0-9a-fA-F]{1,4}:){1,5}(:[0-9a-fA-F]{1,4}){1,2}|([0-9a-fA-F]{1,4}:){1,4}(:[0-9a-fA-F]{1,4}){1,3}|([0-9a-fA-F]{1,4}:){1,3}(:[0-9a-fA-F]{1,4}){1,4}|([0-9a-fA-F]{1,4}:){1,2}(:[0-9a-fA-F]{1,4}){1,5}|[0-9a-fA-F]{1,4}:((:[0-9a-fA-F]{1,4}){1,6})|:((:[0-9a-fA-F]{1,4}){1,7}|:)|fe80:(:[0-9a-fA-F]{0,4}){0,4}%[0-9a-zA-Z]{1,}|::(ffff(:0{1,4}){0,1}:){0,1}((25[0-5]|(2[0-4]|1{0,1}[0-9]){0,1}[0-9])\.){3,3}(25[0-5]|(2[0-4]|1{0,1}[0-9]){0,1}[0-9])))$)",
        std::regex::ECMAScript);
    return re;
}

// A search is enough for a full match here because both halves of the pattern carry their own ^
// and $.
bool reference(const std::string& s) {
    return std::regex_search(s, referenceIpPattern());
}

// Used only as text in the rewriteLog rows, where no file is opened by the test. It holds no
// character that JSON would escape, so it can be put into the expected strings as it is.
const std::string kPath = "/tmp/tovren-cache/CoreLog.log";

// Creates or empties the file, then sets its length without writing content, as the tests look at
// sizes only. The folder must exist already. A failed QVERIFY here marks the test as failed but
// returns only from this helper, so the calling slot goes on.
void writeFileOfSize(const std::string& path, qint64 size) {
    QFile f(QString::fromStdString(path));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(f.resize(size));
}

// Returns -1 for a missing file, which keeps "deleted" apart from "emptied" (0). The QFileInfo is
// built anew on each call, so no earlier size is reused.
qint64 fileSize(const std::string& path) {
    QFileInfo info(QString::fromStdString(path));
    return info.exists() ? info.size() : -1;
}

}  // namespace

// QtTest runs a slot once for each row of its matching _data slot, or once if it has none. The
// parsing and rewriting tests work on strings; the later ones build their own BridgeFixture, so
// stored preferences, recorded host calls and replaced answers do not reach the next test.
class TestConfigCore : public QObject {
    Q_OBJECT

private slots:
    // The rows sit on the borders of the rule. Seven groups plus "::" still pass, eight do not. A
    // zone such as "%eth0" needs a lower-case "fe80:" in front, at most four further groups, and
    // letters or digits only: "fe80::a:b:c:d:e%x" has five groups after the prefix and fails.
    void ipLiteral_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("literal");
        const std::pair<const char*, bool> cases[] = {
            {"192.0.2.1", true},
            {"0.0.0.0", true},
            {"255.255.255.255", true},
            {"001.02.003.4", true},  // leading zeros allowed
            {"256.1.1.1", false},
            {"1.2.3", false},
            {"1.2.3.4.5", false},
            {"1.2.3.4 ", false},
            {" 1.2.3.4", false},
            {"1.2.3.0004", false},
            {"2001:db8::1", true},
            {"2001:0DB8:0000:0000:0000:0000:0000:0001", true},
            {"1:2:3:4:5:6:7:8", true},
            {"1:2:3:4:5:6:7:8:9", false},
            {"::", true},
            {"::1", true},
            {"1::", true},
            {"1:2:3:4:5:6:7::", true},
            {"1::2:3:4:5:6:7", true},
            {"1::2:3:4:5:6:7:8", false},  // eight groups with ::
            {"1:::2", false},
            {"1::2::3", false},
            {"12345::1", false},
            {"g::1", false},
            {"fe80::1%eth0", true},
            {"fe80::%1", true},
            {"fe80::1%", false},
            {"fe80::1%eth-0", false},
            {"FE80::1%eth0", false},
            {"fe80::a:b:c:d:e%x", false},
            {"::ffff:192.0.2.1", true},
            {"::ffff:0:192.0.2.1", true},
            {"::192.0.2.1", true},
            {"::ffff:192.0.2.001", false},  // no leading zero here
            {"::FFFF:192.0.2.1", false},
            {"::ffff:00000:1.2.3.4", false},
            {"dns.google", false},
            {"localhost", false},
            {"https://1.1.1.1/dns-query", false},
            {"tcp://8.8.8.8:53", false},
            {"1.1.1.1:53", false},
            {"", false},
            {"\xd9\xa1.1.1.1", false},  // a non-ASCII digit
        };
        // The text itself names the row, so a failure shows the input at once. fromUtf8 here and
        // toStdString in the test slot give back the same bytes, which the row with the two-byte
        // digit relies on.
        for (const auto& [text, literal] : cases)
            QTest::newRow(text) << QString::fromUtf8(text) << literal;
    }

    void ipLiteral() {
        QFETCH(QString, text);
        QFETCH(bool, literal);
        const std::string s = text.toStdString();
        QCOMPARE(configcore::isIpLiteral(s), literal);
        QCOMPARE(reference(s), literal);  // the table itself agrees with the original rule
    }

    // The hand parser and the original regular expression agree on many generated strings built
    // from the characters that matter.
    void ipLiteralMatchesTheRegularExpression() {
        const std::string pieces[] = {"1",    "25",   "255",  "256",     "0",    "00", "099",
                                      "fe80", "ffff", "abcd", "A",       ":",    "::", ".",
                                      "%",    "eth0", "0:",   "1.2.3.4", "12345"};
        // The fixed seed makes a disagreement repeatable with the same standard library; the
        // distributions may map the same random numbers differently in another one.
        std::mt19937 rng(20240601);
        // Both bounds are inclusive, so the index needs the - 1: 19 pieces give 0 to 18. A string
        // is joined from 1 to 12 pieces.
        std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1), len(1, 12);
        int literals = 0;
        for (int i = 0; i < 30000; ++i) {
            std::string s;
            for (size_t n = len(rng); n > 0; --n)
                s += pieces[pick(rng)];
            const bool expected = reference(s);
            literals += expected;
            if (configcore::isIpLiteral(s) != expected)
                QFAIL(qPrintable(QString("disagree on \"%1\": regex says %2")
                                     .arg(QString::fromStdString(s))
                                     .arg(expected)));
        }
        // Without this check the test could pass on strings that are nearly all invalid, where a
        // parser that rejects everything would hardly be noticed. More than 300 of 30000 means
        // over one percent are literals.
        QVERIFY2(literals > 300, "the generator should produce a fair share of literals");
    }

    void getDNS_data() {
        QTest::addColumn<QString>("core");
        QTest::addColumn<QString>("config");  // JSON text, or a raw non-Base64 text after "raw:"
        QTest::addColumn<QString>("expected");
        // For xray a server may be a plain text or an object with an address, and a repeated
        // address stays in the list. The result is one comma-separated string in the order of the
        // servers.
        QTest::newRow("xray texts and objects, URL skipped, duplicates kept")
            << "xray"
            << R"({"dns":{"servers":["192.0.2.1",{"address":"198.51.100.2"},"https://dns.example/dns-query","192.0.2.1"]}})"
            << "192.0.2.1,198.51.100.2,192.0.2.1";
        QTest::newRow("sing objects, duplicates dropped")
            << "sing"
            << R"({"dns":{"servers":[{"address":"192.0.2.1"},{"address":"198.51.100.2"},{"address":"192.0.2.1"}]}})"
            << "192.0.2.1,198.51.100.2";
        QTest::newRow("sing server before address")
            << "SING"
            << R"({"dns":{"servers":[{"server":"9.9.9.9","address":"2001:db8::53"},"8.8.8.8"]}})"
            << "9.9.9.9,2001:db8::53";
        // The filter looks at the whole text, so the URL is dropped even though it contains an IP
        // address. When nothing is left, the fallback is returned and not an empty string.
        QTest::newRow("xray only host names and URLs")
            << "xray"
            << R"({"dns":{"servers":["dns.google","https://1.1.1.1/dns-query",{"address":"localhost"}]}})"
            << "DEFAULT";
        QTest::newRow("core name case-insensitive") << "XrAy"
                                                    << R"({"dns":{"servers":["2001:db8::1"]}})"
                                                    << "2001:db8::1";
        QTest::newRow("xray address of the wrong type skipped")
            << "xray"
            << R"({"dns":{"servers":[{"address":53},"1.0.0.1"]}})"
            << "1.0.0.1";
        // The list holds a usable address, so this row shows that the core name alone can lead to
        // the fallback.
        QTest::newRow("other core") << "v2"
                                    << R"({"dns":{"servers":["1.1.1.1"]}})"
                                    << "DEFAULT";
        QTest::newRow("no dns") << "xray"
                                << R"({"log":{}})"
                                << "DEFAULT";
        // From here the expected structure breaks at one level after another: dns is null, servers
        // is empty or a text, dns is a text, the root is a list. Each has to end in the fallback,
        // not in an exception.
        QTest::newRow("dns null") << "xray"
                                  << R"({"dns":null})"
                                  << "DEFAULT";
        QTest::newRow("servers empty") << "sing"
                                       << R"({"dns":{"servers":[]}})"
                                       << "DEFAULT";
        QTest::newRow("servers a text") << "xray"
                                        << R"({"dns":{"servers":"1.1.1.1"}})"
                                        << "DEFAULT";
        QTest::newRow("dns a text") << "xray"
                                    << R"({"dns":"1.1.1.1"})"
                                    << "DEFAULT";
        QTest::newRow("document a list") << "xray"
                                         << R"(["1.1.1.1"])"
                                         << "DEFAULT";
        QTest::newRow("not JSON") << "xray"
                                  << "{dns"
                                  << "DEFAULT";
        QTest::newRow("not Base64") << "xray"
                                    << "raw:%%%not base64"
                                    << "DEFAULT";
    }

    void getDNS() {
        QFETCH(QString, core);
        QFETCH(QString, config);
        QFETCH(QString, expected);
        const std::string text = config.toStdString();
        // rfind with start position 0 tests for the prefix alone. A "raw:" row is passed on
        // without its four marker characters and without encoding, which is how undecodable input
        // reaches the function.
        const std::string coded = text.rfind("raw:", 0) == 0 ? text.substr(4) : b64(text);
        // These addresses occur in none of the rows, so a returned fallback can't be mistaken for
        // addresses read from the configuration.
        const std::string fallback = "10.0.0.53,10.0.0.54";
        QCOMPARE(configcore::getDNS(core.toStdString(), coded, fallback),
                 expected == "DEFAULT" ? fallback : expected.toStdString());
    }

    void rewriteLog_data() {
        QTest::addColumn<QString>("core");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("expected");  // compact JSON, or UNCHANGED (input as given)
        QTest::addColumn<bool>("replaced");
        // A single arg(p) fills both the access and the error path, because it replaces every
        // occurrence of the lowest-numbered marker.
        const QString p = QString::fromStdString(kPath);
        // The flag tells whether the log section was replaced, not whether the text changed: here
        // the spaces disappear in re-encoding, yet it stays false.
        QTest::newRow("xray loglevel none: re-encoded, same log")
            << "xray"
            << R"({ "a": 1, "log": { "loglevel": "none" } })"
            << R"({"a":1,"log":{"loglevel":"none"}})" << false;
        // dnsLog and maskAddress are filled in because the input lacks them. The keys around log
        // must keep their order, since the result is compared as text.
        QTest::newRow("xray loglevel warning: pointed at the file, log keeps its place")
            << "xray"
            << R"({"inbounds":[],"log":{"loglevel":"warning"},"outbounds":[]})"
            << QString(
                   R"({"inbounds":[],"log":{"access":"%1","error":"%1","loglevel":"warning","dnsLog":true,"maskAddress":"half"},"outbounds":[]})")
                   .arg(p)
            << true;
        // The section is built anew and not merged: "x" disappears and the old access path is
        // overwritten, while loglevel, dnsLog and maskAddress carry over.
        QTest::newRow("xray keeps its dnsLog and maskAddress, drops the rest")
            << "XRAY"
            << R"({"log":{"access":"/var/log/a","loglevel":"debug","dnsLog":false,"maskAddress":"quarter","x":1}})"
            << QString(
                   R"({"log":{"access":"%1","error":"%1","loglevel":"debug","dnsLog":false,"maskAddress":"quarter"}})")
                   .arg(p)
            << true;
        QTest::newRow("xray without a log section: re-encoded only") << "xray"
                                                                     << "{\n  \"dns\": {}\n}"
                                                                     << R"({"dns":{}})" << false;
        QTest::newRow("xray log null") << "xray"
                                       << R"({"log":null})"
                                       << R"({"log":null})" << false;
        // A log that is a text gives back the input string itself, unlike the null log above,
        // which still goes through decoding and re-encoding.
        QTest::newRow("xray log of the wrong type: unchanged") << "xray"
                                                               << R"({"log":"on"})"
                                                               << "UNCHANGED" << false;
        // For sing a level is not enough. The section is replaced only where "disabled" is present
        // and false, as the next rows show.
        QTest::newRow("sing level without disabled keeps its log")
            << "sing"
            << R"({"log":{"level":"info"}})"
            << R"({"log":{"level":"info"}})" << false;
        QTest::newRow("sing disabled false: output to the file")
            << "sing"
            << R"({"log":{"disabled":false,"level":"debug","output":"box.log"},"dns":{}})"
            << QString(
                   R"({"log":{"disabled":false,"level":"debug","output":"%1","timestamp":false},"dns":{}})")
                   .arg(p)
            << true;
        QTest::newRow("sing disabled false without level: warning")
            << "sing"
            << R"({"log":{"disabled":false}})"
            << QString(
                   R"({"log":{"disabled":false,"level":"warning","output":"%1","timestamp":false}})")
                   .arg(p)
            << true;
        QTest::newRow("sing disabled true") << "sing"
                                            << R"({"log":{"disabled":true}})"
                                            << R"({"log":{"disabled":true}})" << false;
        QTest::newRow("other core: log left alone") << "wireguard"
                                                    << R"({"log":{"loglevel":"warning"}})"
                                                    << R"({"log":{"loglevel":"warning"}})" << false;
        QTest::newRow("non-ASCII text survives") << "xray"
                                                 << R"({"remarks":"سرور ۱"})"
                                                 << R"({"remarks":"سرور ۱"})" << false;
        QTest::newRow("not JSON") << "xray"
                                  << "{log"
                                  << "UNCHANGED" << false;
        QTest::newRow("not Base64") << "xray"
                                    << "raw:@@@"
                                    << "UNCHANGED" << false;
    }

    void rewriteLog() {
        QFETCH(QString, core);
        QFETCH(QString, config);
        QFETCH(QString, expected);
        QFETCH(bool, replaced);
        const std::string text = config.toStdString();
        const std::string coded = text.rfind("raw:", 0) == 0 ? text.substr(4) : b64(text);
        auto result = configcore::rewriteLog(core.toStdString(), coded, kPath);
        if (expected == "UNCHANGED") {
            // Compared in encoded form, so even a harmless re-encoding with other spacing would
            // count as a change.
            QCOMPARE(result.config, coded);
        } else {
            auto decoded = textcodec::base64Decode(result.config);
            // Must come before the dereference below: a result that can't be decoded ends the test
            // here.
            QVERIFY(decoded);
            QCOMPARE(QString::fromStdString(*decoded), expected);
        }
        QCOMPARE(result.logReplaced, replaced);
    }

    // editConfig against the host: it asks for the folder, deletes the old log and records that
    // the log is in use only when the section was replaced.
    void editConfigUsesTheHostFolder() {
        BridgeFixture f;
        // An old log of 10 bytes has to exist beforehand, otherwise the missing file checked
        // further down would prove nothing.
        writeFileOfSize(f.logPath(), 10);
        const std::string warning = b64(R"({"log":{"loglevel":"warning"}})");
        const std::string edited = runTask(f.core().editConfig("xray", warning));
        QVERIFY(textcodec::base64Decode(edited)->find(f.logPath()) != std::string::npos);
        QCOMPARE(fileSize(f.logPath()), qint64(-1));
        // Comparing with an optional tells a stored true from a key that was never written.
        QCOMPARE(f.store->getBool(pref::kLogStatus), std::optional<bool>(true));

        // Set back to false so that a status wrongly written by the next call would show up as
        // true. The configuration used there is already compact, so re-encoding it must give the
        // same Base64 text.
        f.store->setBool(pref::kLogStatus, false);
        const std::string none = b64(R"({"log":{"loglevel":"none"}})");
        QCOMPARE(runTask(f.core().editConfig("xray", none)), b64(R"({"log":{"loglevel":"none"}})"));
        QCOMPARE(f.store->getBool(pref::kLogStatus), std::optional<bool>(false));

        // Not decodable: no call at all.
        const size_t calls = f.host.calls.size();
        QCOMPARE(runTask(f.core().editConfig("xray", "not base64!")), std::string("not base64!"));
        QCOMPARE(f.host.calls.size(), calls);
    }

    void hostFolderFailures() {
        BridgeFixture f;
        const std::string warning = b64(R"({"log":{"loglevel":"warning"}})");
        f.host.answers["CacheDir"] = [](auto&, viewhost::MethodResult& r) { r.error("E_IO"); };
        // editConfig and deleteConfig swallow it; the others pass it on.
        QCOMPARE(runTask(f.core().editConfig("xray", warning)), warning);
        // The key must be absent, not false: when the folder is unavailable, editConfig leaves the
        // status alone as well as the configuration.
        QVERIFY(!f.store->getBool(pref::kLogStatus).has_value());
        runTask(f.core().deleteConfig());
        // The three calls from here on let the host's error through unchanged, so their callers
        // have to handle MethodErrorReply.
        QVERIFY_THROWS_EXCEPTION(viewhost::MethodErrorReply, runTask(f.core().getConfigPath()));
        QVERIFY_THROWS_EXCEPTION(viewhost::MethodErrorReply, runTask(f.core().clearConfig()));
        QVERIFY_THROWS_EXCEPTION(viewhost::MethodErrorReply, runTask(f.core().forceClearConfig()));

        // The host's "ERROR" answer is no folder at all, not a relative path.
        f.host.answers["CacheDir"] = [](auto&, viewhost::MethodResult& r) { r.success("ERROR"); };
        // The host call itself succeeds in this case, so the failure has its own exception type
        // and is not a MethodErrorReply. A handler for one type does not cover the other unless
        // they share a base that it catches.
        QVERIFY_THROWS_EXCEPTION(CacheDirUnavailable, runTask(f.core().getConfigPath()));
        QCOMPARE(runTask(f.core().editConfig("xray", warning)), warning);
    }

    void getConfigPath() {
        BridgeFixture f;
        QCOMPARE(runTask(f.core().getConfigPath()), f.logPath());
        // Getting the path costs exactly one host call and asks for nothing but the folder.
        QCOMPARE(f.host.methods(), std::vector<std::string>{"CacheDir"});
    }

    void clearConfigAtTheLimit() {
        BridgeFixture f;
        // The limit is decimal, not 1048576, and the size must exceed it: 1000000 bytes stay
        // untouched, while one byte more empties the file. The file itself remains, with size 0.
        writeFileOfSize(f.logPath(), 1'000'000);
        runTask(f.core().clearConfig());
        QCOMPARE(fileSize(f.logPath()), qint64(1'000'000));
        writeFileOfSize(f.logPath(), 1'000'001);
        runTask(f.core().clearConfig());
        QCOMPARE(fileSize(f.logPath()), qint64(0));
    }

    void forceClearAndDelete() {
        BridgeFixture f;
        runTask(f.core().forceClearConfig());
        QCOMPARE(fileSize(f.logPath()), qint64(-1));  // never creates the file
        // Five bytes are far below the limit of clearConfig, so emptying this file shows that the
        // forced variant ignores the size.
        writeFileOfSize(f.logPath(), 5);
        runTask(f.core().forceClearConfig());
        QCOMPARE(fileSize(f.logPath()), qint64(0));
        runTask(f.core().deleteConfig());
        QCOMPARE(fileSize(f.logPath()), qint64(-1));
        runTask(f.core().deleteConfig());  // nothing there: fine
    }

    void getLogStatus() {
        BridgeFixture f;
        // In use and running.
        f.core().setLogStatus(true);
        f.host.running = true;
        writeFileOfSize(f.logPath(), 3);
        // True needs both the stored status and a running host. Only in this case does the log
        // file survive the question, so asking for the status is not a pure read.
        QCOMPARE(runTask(f.core().getLogStatus()), true);
        QCOMPARE(fileSize(f.logPath()), qint64(3));

        // A stale status from a connection that ended: cleared, file deleted.
        f.host.running = false;
        QCOMPARE(runTask(f.core().getLogStatus()), false);
        QCOMPARE(f.store->getBool(pref::kLogStatus), std::optional<bool>(false));
        QCOMPARE(fileSize(f.logPath()), qint64(-1));

        // Not in use: the host is not asked whether it runs.
        f.host.calls.clear();
        // The step before deleted the file, so it is written again to show that a status of false
        // also removes a leftover log.
        writeFileOfSize(f.logPath(), 3);
        QCOMPARE(runTask(f.core().getLogStatus()), false);
        // The calls were cleared just before, so the count covers this one question. With the
        // stored status false, the answer is settled without the host.
        QCOMPARE(f.host.count("IsRunning"), 0);
        QCOMPARE(fileSize(f.logPath()), qint64(-1));

        // Asked after the account was wiped: the answer puts nothing back into the store.
        f.store->clear();
        QCOMPARE(runTask(f.core().getLogStatus()), false);
        // contains is needed here because a stored false would give the same answer as a missing
        // key, and writing it would put data back into the emptied store.
        QVERIFY(!f.store->contains(pref::kLogStatus));
    }
};

// Creates a QCoreApplication, so Qt's event loop is available to the tests without a display.
QTEST_GUILESS_MAIN(TestConfigCore)
#include "tst_config_core.moc"

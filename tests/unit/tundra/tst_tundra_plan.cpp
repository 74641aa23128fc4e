// The library's pure decisions: Base64, configuration checks, program choice, probed ports, the
// error line picked from a core's output, the children's environment, and which recorded
// leftovers of a crashed host get ended.

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "base64.h"
#include "child_records.h"
#include "launch_plan.h"
#include "output_tail.h"
#include "program_location.h"

using namespace tundra;

namespace {

// Gives a std::string because planCore takes a C string and base64Decode a string view. Callers
// that pass c_str() or a view rely on the temporary living to the end of the full expression.
std::string b64(const QByteArray& bytes) {
    return bytes.toBase64().toStdString();
}

// A folder of executables (empty files with the execute bit) named as given.
struct ProgramDir {
    // Owns the folder: it is deleted with this object, so a ProgramDir must outlive each lookup
    // made in it.
    QTemporaryDir dir;
    // With `executable` false the files get mode 0644, which a lookup has to pass over. chmod sets
    // the mode outright, so the umask of the test run has no influence. The files are empty and
    // serve for lookups only; no test here runs them.
    explicit ProgramDir(const QStringList& names, bool executable = true) {
        for (const QString& n : names) {
            QFile f(dir.filePath(n));
            f.open(QIODevice::WriteOnly);
            f.close();
            ::chmod(QFile::encodeName(f.fileName()).constData(), executable ? 0755 : 0644);
        }
    }
    std::string path() const { return dir.path().toStdString(); }
    std::string program(const char* name) const { return path() + "/" + name; }
};

// Turns the library's strings into the type of the test columns, so that QCOMPARE can compare
// whole lists, order included.
QStringList toList(const std::vector<std::string>& v) {
    QStringList out;
    for (const auto& s : v)
        out << QString::fromStdString(s);
    return out;
}

}  // namespace

// Qt Test runs the private slots and pairs a test with its rows by name: `x_data` fills the table
// and `x` runs once per row. There are no shared members and no set-up slot, so a test must build
// all it needs itself.
class TundraPlanTest : public QObject {
    Q_OBJECT

private slots:
    void base64Strict_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray("") << true << QByteArray("");
        QTest::newRow("no padding") << QByteArray("aGVs") << true << QByteArray("hel");
        QTest::newRow("one pad") << QByteArray("aGVsbG8=") << true << QByteArray("hello");
        QTest::newRow("two pads") << QByteArray("aGVsbA==") << true << QByteArray("hell");
        // Seven characters: an incomplete last group is refused, even though the missing pad could
        // be worked out.
        QTest::newRow("missing padding") << QByteArray("aGVsbG8") << false << QByteArray();
        QTest::newRow("inner space") << QByteArray("aGVs bG8=") << false << QByteArray();
        QTest::newRow("trailing newline") << QByteArray("aGVsbG8=\n") << false << QByteArray();
        QTest::newRow("pad inside") << QByteArray("aG=sbG8=") << false << QByteArray();
        // One symbol carries 6 bits, less than a byte, so no group can have three pads.
        QTest::newRow("three pads") << QByteArray("a===") << false << QByteArray();
        QTest::newRow("url alphabet") << QByteArray("-_-_") << false << QByteArray();
        // In "bG9=" the symbol 9 is 61, binary 111101. A group with one pad yields 16 of its 18
        // bits, so the last two, here 01, would be lost. The accepted "bG8=" ends in 60, binary
        // 111100, where they are 00. Refusing the former leaves one spelling for each byte string.
        QTest::newRow("stray low bits") << QByteArray("aGVsbG9=") << false << QByteArray();
        // The explicit length keeps the NUL and the "s" after it; without it the array would end
        // at "aG". With four characters the group is complete, so the NUL itself has to be the
        // reason for refusal.
        QTest::newRow("nul byte") << QByteArray("aG\0s", 4) << false << QByteArray();
    }
    void base64Strict() {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        // The view is built with its size, not from the bare pointer, so that an embedded NUL
        // reaches the decoder. The result is an optional: empty text gives a value holding no
        // bytes, which differs from the missing value of a failure.
        const auto out = base64Decode(std::string_view(text.constData(), size_t(text.size())));
        QCOMPARE(out.has_value(), valid);
        if (valid)
            QCOMPARE(QByteArray::fromStdString(*out), bytes);
    }

    void base64MatchesReferenceEncoder() {
        auto* rng = QRandomGenerator::global();
        // Lengths 0 to 299 cover each remainder of division by three many times, and so endings
        // with no pad, two pads and one pad. The global generator is seeded afresh in each run, so
        // the bytes of a failure do not come back by running the test again.
        for (int len = 0; len < 300; ++len) {
            QByteArray bytes(len, Qt::Uninitialized);
            for (char& c : bytes)
                c = char(rng->bounded(256));
            const auto out = base64Decode(b64(bytes));
            QVERIFY(out.has_value());
            QCOMPARE(QByteArray::fromStdString(*out), bytes);
        }
    }

    void configErrors_data() {
        QTest::addColumn<QByteArray>("config");  // "<null>" for a null pointer
        QTest::addColumn<QString>("expected");
        QTest::newRow("null") << QByteArray("<null>") << "Xray configuration is missing";
        QTest::newRow("not base64")
            << QByteArray("not base64!") << "Xray configuration is not valid Base64";
        QTest::newRow("empty") << QByteArray("") << "Xray configuration is empty";
        // The text breaks off after its comma and is 18 bytes long, so the parser fails one past
        // the end, at byte 19. It also carries the word that configErrors looks for in the
        // message.
        QTest::newRow("not json") << QByteArray::fromStdString(b64("{\"id\":\"secret-id\","))
                                  << "Xray configuration is not valid JSON (at byte 19)";
        QTest::newRow("array") << QByteArray::fromStdString(b64("[1,2]"))
                               << "Xray configuration is not a JSON object";
        // The length is a multiple of four and "A" is a valid symbol, so this is well-formed
        // Base64 for 3,145,731 zero bytes. Those are not JSON either, so the expected text also
        // shows that size is judged before the content is parsed.
        QTest::newRow("too large")
            << QByteArray(4 * 1024 * 1024 + 4, 'A') << "Xray configuration is too large";
    }
    void configErrors() {
        QFETCH(QByteArray, config);
        QFETCH(QString, expected);
        // With xray installed, a missing program cannot be the cause of the failure; it has to
        // come from the configuration.
        ProgramDir bin({"xray"});
        std::string error;
        const auto plan = planCore(
            CoreKind::Xray, config == "<null>" ? nullptr : config.constData(), bin.path(), &error);
        QVERIFY(!plan);
        QCOMPARE(QString::fromStdString(error), expected);
        // Configurations hold credentials, so a message may give the position of an error but must
        // not quote the text around it.
        QVERIFY(error.find("secret") == std::string::npos);
    }

    void programChoice_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("program");  // "" when none
        QTest::addColumn<QStringList>("args");
        const int xray = int(CoreKind::Xray);
        const int sing = int(CoreKind::SingBox);
        QTest::newRow("xray first") << xray << QStringList{"xray", "v2ray"} << "xray"
                                    << QStringList{"run", "-config", "stdin:"};
        // The same core kind gets other arguments depending on the program found: v2ray is started
        // without the word "run" that xray takes.
        QTest::newRow("v2ray v4") << xray << QStringList{"v2ray"} << "v2ray"
                                  << QStringList{"-config", "stdin:"};
        // A program of the other kind is no substitute: sing-box alone leaves the Xray kind
        // without a core.
        QTest::newRow("no xray core") << xray << QStringList{"sing-box"} << "" << QStringList{};
        QTest::newRow("sing-box") << sing << QStringList{"sing-box", "xray"} << "sing-box"
                                  << QStringList{"run", "-c", "stdin"};
        QTest::newRow("no sing-box") << sing << QStringList{"xray", "v2ray"} << "" << QStringList{};
    }
    void programChoice() {
        QFETCH(int, kind);
        QFETCH(QStringList, installed);
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        ProgramDir bin(installed);
        // The comment and the odd spacing would vanish if the plan parsed this document and wrote
        // it out again, and the check of `plan->input` would then fail. The inbound list is empty
        // on purpose: a SOCKS inbound gets UDP settings added on the way to the core, so its bytes
        // would differ.
        const std::string json =
            "{\"log\": {\"loglevel\": \"none\"}, /* comment */ \"inbounds\": []}";
        std::string error;
        const auto plan = planCore(CoreKind(kind), b64(QByteArray::fromStdString(json)).c_str(),
                                   "/nonexistent:" + bin.path(), &error);
        if (program.isEmpty()) {
            QVERIFY(!plan);
            QVERIFY2(error.find("core is not installed on this machine") != std::string::npos,
                     error.c_str());
            // There is no plan to look into here; going on would dereference an empty result.
            return;
        }
        QVERIFY2(plan, error.c_str());
        QCOMPARE(QString::fromStdString(plan->program),
                 QString::fromStdString(bin.program(program.toUtf8().constData())));
        QCOMPARE(toList(plan->args), args);
        QCOMPARE(plan->input, json);  // the very bytes, for the core's stdin
    }

    void pathLookupSkipsUnsafeEntries() {
        ProgramDir here({"xray"});
        ProgramDir notExecutable({"xray"}, false);
        ProgramDir real({"xray"});
        const QString old = QDir::currentPath();
        // The current folder now holds an executable xray. If an empty entry, "." or another
        // relative entry were followed, the lookup could stop there instead of reaching the last
        // folder.
        QDir::setCurrent(here.dir.path());
        // Empty and relative entries would mean the current folder.
        const auto found =
            findProgram("xray", "::.:xray-dir:" + notExecutable.path() + ":" + real.path());
        // Restored before the checks, because a failing QVERIFY returns at once and would leave
        // later tests in a folder that is deleted with `here`.
        QDir::setCurrent(old);
        QVERIFY(found);
        QCOMPARE(*found, real.program("xray"));
        QVERIFY(!findProgram("../xray", real.path()));
        QVERIFY(!findProgram("xray", ""));
    }

    void childEnvironment_data() {
        QTest::addColumn<QStringList>("host");
        QTest::addColumn<QStringList>("child");
        // The host's PATH values are both discarded for a fixed one, which comes first; the kept
        // variables follow in the host's order.
        QTest::newRow("kept and dropped")
            << QStringList{"PATH=/tmp/evil:/usr/bin",
                           "HOME=/home/a",
                           "LD_PRELOAD=/tmp/x.so",
                           "LC_ALL=tr_TR.UTF-8",
                           "XRAY_LOCATION_ASSET=/opt/xray",
                           "SSH_AUTH_SOCK=/run/agent",
                           "PATH=/second"}
            << QStringList{"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/home/a",
                           "LC_ALL=tr_TR.UTF-8", "XRAY_LOCATION_ASSET=/opt/xray"};
        QTest::newRow("first of a repeated name")
            << QStringList{"HOME=/home/a", "HOME=/home/b", "LANG=C", "LANG=fa_IR.UTF-8"}
            << QStringList{"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/home/a", "LANG=C"};
        // Names are compared whole, up to the equals sign: LANGUAGE starts with LANG and HOMEX
        // with HOME, yet neither passes. A bare "LANG" without an equals sign is dropped as well.
        QTest::newRow("prefix of a kept name is not kept")
            << QStringList{"HOME=/h", "LANGUAGE=de", "HOMEX=/x", "LANG"}
            << QStringList{"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=/h"};
    }
    void childEnvironment() {
        QFETCH(QStringList, host);
        QFETCH(QStringList, child);
        std::vector<QByteArray> storage;
        std::vector<const char*> env;
        for (const QString& e : host)
            storage.push_back(e.toUtf8());
        for (const QByteArray& e : storage)
            env.push_back(e.constData());
        // The list ends with a null pointer, as `environ` does. The entries point into `storage`,
        // which therefore has to stay alive and unchanged during the call.
        env.push_back(nullptr);
        // The qualifier is needed: inside the class the plain name means this test slot, which
        // hides the library's function.
        QCOMPARE(toList(tundra::childEnvironment(env.data())), child);
    }

    void childEnvironmentFindsAHomeWithoutOne() {
        const char* relativeHome[] = {"HOME=relative", nullptr};
        const auto env = tundra::childEnvironment(relativeHome);
        QCOMPARE(env.size(), size_t(2));
        // Searching backwards from position 0 can match at the very start only, so this is a
        // prefix test: HOME has to be an absolute path.
        QVERIFY2(env[1].rfind("HOME=/", 0) == 0, env[1].c_str());
    }

    void recordLines() {
        const std::vector<ProcessMark> marks = {{12, 3456, "/usr/bin/v2ray"},
                                                {78, 9, "/opt/a b/tundra-tun"}};
        QCOMPARE(parseMarks(formatMarks(marks)), marks);
        // Only the last line survives. The others lack a program, have a negative pid, a negative
        // start time, a relative path or a pid that is no number. A bad line is skipped by itself
        // and does not spoil those after it.
        QCOMPARE(parseMarks("12 34\n-5 6 /x\n7 -8 /x\n9 10 relative\nx 1 /a\n11 12 /ok"),
                 (std::vector<ProcessMark>{{11, 12, "/ok"}}));
    }

    // Only a child whose start time and program still match, and only of a host that is gone.
    void leftoversOfGoneHostsOnly() {
        QTemporaryDir folder;
        // Waiting for the start matters: by then the child has become `sleep`, so the mark names
        // that program and not this test's own. An empty result means that the start or the
        // reading of the mark failed.
        auto sleeper = [](QProcess& p) {
            p.start("sleep", {"60"});
            return p.waitForStarted() ? markOf(pid_t(p.processId())) : std::nullopt;
        };
        QProcess leftover, restarted, otherProgram, ofLiveHost, gone;
        const auto a = sleeper(leftover);
        const auto b = sleeper(restarted);
        const auto c = sleeper(otherProgram);
        const auto d = sleeper(ofLiveHost);
        const auto host = sleeper(gone);
        QVERIFY(a && b && c && d && host);
        gone.kill();
        // Its mark was taken while it still ran. Waiting also reaps it, so that no zombie keeps
        // the pid in /proc and the owner really counts as gone.
        QVERIFY(gone.waitForFinished(3000));

        // One file per host, named by the host's pid and start time, with the marks of its
        // children as content. The name alone tells whether the owner still lives.
        auto writeRecord = [&](const ProcessMark& owner, const std::vector<ProcessMark>& marks) {
            QFile f(folder.filePath(QStringLiteral("%1.%2").arg(owner.pid).arg(owner.startTime)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString(formatMarks(marks)));
        };
        // Same pid and program but another start time, as when the system has given a dead child's
        // pid to a new process.
        ProcessMark laterStart = *b;
        ++laterStart.startTime;
        ProcessMark elsewhere = *c;
        elsewhere.program = "/usr/bin/v2ray";
        // All three belong to the dead host, but only the first mark matches its process in pid,
        // start time and program.
        writeRecord(*host, {*a, laterStart, elsewhere});
        const auto self = markOf(::getpid());
        QVERIFY(self);
        // This mark is exact too, but its owner is the running test itself, so the child has to be
        // left alone.
        writeRecord(*self, {*d});

        QCOMPARE(endLeftovers(folder.path().toStdString(), std::chrono::milliseconds(500)), 1);
        QVERIFY(leftover.waitForFinished(3000));
        // CrashExit means that a signal ended it, so the sleep did not just run out.
        QCOMPARE(leftover.exitStatus(), QProcess::CrashExit);
        for (QProcess* p : {&restarted, &otherProgram, &ofLiveHost})
            QCOMPARE(p->state(), QProcess::Running);
        // The dead host's file has been removed, while the living host's file has to stay for as
        // long as it runs.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("%1.%2").arg(self->pid).arg(self->startTime)});
        for (QProcess* p : {&restarted, &otherProgram, &ofLiveHost}) {
            p->kill();
            p->waitForFinished(3000);
        }
    }

    void probedInbounds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("endpoints");
        const int xray = int(CoreKind::Xray);
        const int sing = int(CoreKind::SingBox);
        QTest::newRow("xray socks and http")
            << xray
            << QByteArray(
                   "{\"inbounds\":[{\"protocol\":\"socks\",\"listen\":\"127.0.0.1\",\"port\":1080},"
                   "{\"protocol\":\"http\",\"port\":\"8080\"},{\"protocol\":\"vmess\",\"port\":"
                   "9000}]}")
            << QStringList{"127.0.0.1:1080", "127.0.0.1:8080"};
        QTest::newRow("wildcards reached on loopback")
            << xray
            << QByteArray(
                   "{\"inbounds\":[{\"protocol\":\"socks\",\"listen\":\"0.0.0.0\",\"port\":1},"
                   "{\"protocol\":\"socks\",\"listen\":\"::\",\"port\":2},{\"protocol\":\"socks\","
                   "\"listen\":\"::1\",\"port\":3}]}")
            << QStringList{"127.0.0.1:1", "::1:2", "::1:3"};
        // Seven inbounds without one definite numeric endpoint: a socket path, a host name, a port
        // range, port 0, a port above 65535, no port, and a port taken from the environment. They
        // are passed over silently instead of failing the plan.
        QTest::newRow("not probed")
            << xray
            << QByteArray(
                   "{\"inbounds\":[{\"protocol\":\"socks\",\"listen\":\"/run/"
                   "core.sock\",\"port\":1},"
                   "{\"protocol\":\"socks\",\"listen\":\"localhost\",\"port\":2},{\"protocol\":"
                   "\"socks\",\"port\":\"1000-2000\"},"
                   "{\"protocol\":\"socks\",\"port\":0},{\"protocol\":\"socks\",\"port\":70000},{"
                   "\"protocol\":\"socks\"},"
                   "{\"protocol\":\"socks\",\"port\":\"env:PORT\"}]}")
            << QStringList{};
        QTest::newRow("duplicates once") << xray
                                         << QByteArray(
                                                "{\"inbounds\":[{\"protocol\":\"socks\",\"port\":5}"
                                                ",{\"protocol\":\"http\",\"port\":5}]}")
                                         << QStringList{"127.0.0.1:5"};
        QTest::newRow("v4 single inbound")
            << xray << QByteArray("{\"inbound\":{\"protocol\":\"socks\",\"port\":7}}")
            << QStringList{"127.0.0.1:7"};
        // This kind uses the keys "type" and "listen_port". The last inbound has a plain "port",
        // which does not count here, so it yields nothing.
        QTest::newRow("sing-box") << sing
                                  << QByteArray(
                                         "{\"inbounds\":[{\"type\":\"mixed\",\"listen\":\"127.0.0."
                                         "1\",\"listen_port\":2080},"
                                         "{\"type\":\"tun\"},{\"type\":\"socks\",\"port\":3}]}")
                                  << QStringList{"127.0.0.1:2080"};
        QTest::newRow("not json") << xray << QByteArray("{") << QStringList{};
    }
    void probedInbounds() {
        QFETCH(int, kind);
        QFETCH(QByteArray, json);
        QFETCH(QStringList, endpoints);
        QStringList got;
        for (const Endpoint& e : proxyInbounds(CoreKind(kind), json.toStdString()))
            got << QString::fromStdString(e.host) + ":" + QString::number(e.port);
        QCOMPARE(got, endpoints);
    }

    void errorLine_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("line");
        // The trace follows the reason, so simply taking the last line would report a source
        // position. The line with the keyword has to win over later ones.
        QTest::newRow("go panic with trace")
            << QByteArray(
                   "V2Ray 4.34.0\nReading config: stdin:\npanic: failed to read config > "
                   "invalid port range: \"x\"\n\ngoroutine 1 [running]:\nmain.main()\n"
                   "\t/usr/lib/go/src/runtime/panic.go:12 +0x9f\n")
            << "panic: failed to read config > invalid port range: \"x\"";
        QTest::newRow("failed to start")
            << QByteArray(
                   "[Info] Reading config\r\nFailed to start: bind: address already in use\r\n"
                   "[Info] shutting down\n")
            << "Failed to start: bind: address already in use";
        // Only the sequences that begin with the escape byte go; the "[0000]" after them is
        // ordinary text and stays.
        QTest::newRow("colours dropped")
            << QByteArray("\x1b[31mFATAL\x1b[0m[0000] start service: bad\n")
            << "FATAL[0000] start service: bad";
        QTest::newRow("last line without keyword") << QByteArray("one\n  two  \n\n") << "two";
        // Fed seven bytes at a time, this arrives as "one\nerr", "or: hal" and "f": the keyword is
        // split between pieces, and the last line counts although no newline ends it.
        QTest::newRow("unfinished last line") << QByteArray("one\nerror: half") << "error: half";
        QTest::newRow("nothing") << QByteArray("") << "";
    }
    void errorLine() {
        QFETCH(QByteArray, output);
        QFETCH(QString, line);
        OutputTail tail;
        // Fed in small pieces, as a pipe delivers it.
        for (qsizetype i = 0; i < output.size(); i += 7)
            tail.append(std::string_view(output.constData() + i,
                                         size_t(std::min<qsizetype>(7, output.size() - i))));
        QCOMPARE(QString::fromStdString(pickErrorLine(tail.lines())), line);
    }

    void outputTailIsBounded() {
        OutputTail tail;
        // This line is pushed out of the window by the thousand that follow, so it has to be
        // remembered separately.
        tail.append("panic: the reason\n");
        for (int i = 0; i < 1000; ++i)
            tail.append("trace line " + std::to_string(i) + "\n");
        // No newline comes, so this stays an unfinished line; it must be cut at the limit instead
        // of growing with the output.
        tail.append(std::string(100000, 'y'));
        const auto lines = tail.lines();
        QCOMPARE(lines.size(), OutputTail::kMaxLines + 2);  // window, reason, unfinished line
        QCOMPARE(QString::fromStdString(lines.front()), QStringLiteral("panic: the reason"));
        QCOMPARE(QString::fromStdString(lines[1]), QStringLiteral("trace line 960"));
        QCOMPARE(lines.back().size(), OutputTail::kMaxLineLength);
        QCOMPARE(QString::fromStdString(pickErrorLine(lines)), QStringLiteral("panic: the reason"));
    }
};

QTEST_GUILESS_MAIN(TundraPlanTest)
#include "tst_tundra_plan.moc"

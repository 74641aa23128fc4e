/*
 * Drives the native end of the UI bridge through its real channel, with the core library replaced
 * by a recording double. A call travels from the UI channel over a shared messenger to
 * BridgeHandler, which fills or empties ConnectionSettings and has CoreControl start or stop the
 * cores. CoreControl hands the start work to workers, and their results end up in an output stream
 * or as warnings. Rig wires these parts together and can hold the workers back, which makes late
 * starts repeatable. The last tests work on real directories to check which cache folder is
 * accepted.
 */
#include <unistd.h>

#include <QTemporaryDir>
#include <QtTest>
#include <sstream>

#include "binary_messenger.h"
#include "bridge_contract.h"
#include "bridge_handler.h"
#include "cache_dir.h"
#include "connection_settings.h"
#include "core_control.h"
#include "core_library.h"
#include "coro_wait.h"
#include "method_channel.h"
#include "start_values_sample.h"

using viewhost::EncodableMap;
using viewhost::EncodableValue;

namespace {

// Counts every library call and answers what the test says.
class CountingLibrary : public CoreLibrary {
public:
    // Calls in the order they arrive. Starts of Xray and sing-box carry their configuration after
    // a colon, the rest just the name, so one list comparison checks both order and content.
    std::vector<std::string> calls;
    std::vector<std::string> tunArgs;
    int64_t tunValue = 0;
    // Given to every start call alike. With the xray core a bad answer therefore fails twice, once
    // for Xray and once for Tun2Socks.
    std::string startAnswer = "OK";
    int64_t status = 0;

    std::string startXray(const std::string& c) override { return record("StartXray:" + c); }
    std::string stopXray() override { return record("StopXray"); }
    std::string startSingBox(const std::string& c) override { return record("StartSingBox:" + c); }
    std::string stopSingBox() override { return record("StopSingBox"); }
    std::string startTun2Socks(const std::string& a, const std::string& b, const std::string& c,
                               const std::string& d, const std::string& e, const std::string& f,
                               const std::string& g, int64_t v) override {
        // Kept apart from the call list so that a test can check the position of each argument.
        tunArgs = {a, b, c, d, e, f, g};
        tunValue = v;
        return record("StartTun2Socks");
    }
    std::string stopTun2Socks() override { return record("StopTun2Socks"); }
    // Not recorded, so asking for the status leaves the call list empty.
    int64_t coreStatus() override { return status; }

private:
    std::string record(const std::string& call) {
        calls.push_back(call);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. Stop calls answer "OK" even when startAnswer is an error.
        return call.rfind("Start", 0) == 0 ? startAnswer : "OK";
    }
};

// Built from the keys alone, each with "v-" and its own name: the host must store every value in
// the field of that name (compared with startValuesNamedByKey()).
EncodableMap startArguments(const std::string& core, const std::string& socksPort = "10808") {
    EncodableMap m;
    // Looping over the contract's own field list means a newly added key is sent here without a
    // change to this helper.
    for (const bridge::StartField& field : bridge::kStartFields) {
        // UPDATEWAIT is the one value sent as an integer. Core and port can be chosen by the test,
        // since they decide which calls are made and with what address.
        const std::string key(field.key);
        if (key == "UPDATEWAIT")
            m.append(key, int32_t(7));
        else if (key == "SERVERCORE")
            m.append(key, core);
        else if (key == "SOCKSPORT")
            m.append(key, socksPort);
        else
            m.append(key, "v-" + key);
    }
    return m;
}

}  // namespace

// Each test builds a Rig of its own, so settings, recorded calls and warnings do not carry over.
class BridgeHandlerTest : public QObject {
    Q_OBJECT

    struct Rig {
        // Members are built in this order and destroyed in reverse. The channels need the
        // messenger, core needs the library, settings and stream, and handler needs core, so the
        // order has to be kept.
        viewhost::QueuedMessenger messenger;
        viewhost::MethodChannel hostSide{messenger, bridge::kChannelName};
        // Same messenger and same name as the host channel; a call made here therefore reaches the
        // handler attached there.
        viewhost::MethodChannel uiSide{messenger, bridge::kChannelName};
        CountingLibrary library;
        ConnectionSettings settings;
        std::ostringstream out;
        std::vector<std::pair<std::string, std::string>> warnings;
        std::vector<bool> tray;
        int started = 0;
        QTemporaryDir temp;
        // Workers run inline so the test sees their effects at once, or, when `deferred`, wait
        // until runWorkers() (a worker that is launched but not yet scheduled).
        bool deferred = false;
        // Holds deferred jobs in launch order until runWorkers() is called.
        std::vector<std::function<void()>> pending;
        CoreControl core{
            library, settings,
            [this](const std::string& m, const std::string& c) { warnings.emplace_back(m, c); },
            out,
            [this](std::function<void()> job) {
                if (deferred)
                    pending.push_back(std::move(job));
                else
                    job();
                return true;
            }};
        // The three callbacks stand in for the desktop: tray changes are recorded, the device id
        // is fixed, and the cache folder is placed in a temporary directory instead of the user's
        // own.
        BridgeHandler handler{settings,
                              core,
                              {[this](bool on) { tray.push_back(on); },
                               [] { return std::string("00112233-4455-6677-8899-AABBCCDDEEFF"); },
                               [this] { return cacheDirIn(temp.path().toStdString()); }}};
        Rig() {
            // Has to come before the first call, since the handler answers through the channel it
            // is attached to.
            handler.attach(hostSide);
            core.setOnStarted([this] { ++started; });
        }
        // Waits for the asynchronous answer, so a test reads like plain function calls. An error
        // raised for the call comes out here as an exception, which contract() relies on.
        EncodableValue call(const std::string& method, EncodableValue args = EncodableValue()) {
            return testing_support::waitFor(uiSide.invokeMethod(method, std::move(args)));
        }
        void runWorkers() {
            // The list is emptied before the first job runs. A job that launches another then adds
            // to a fresh list rather than to the one being looped over, and the new job waits for
            // the next round.
            for (auto& job : std::exchange(pending, {}))
                job();
        }
    };

private slots:
    void contract() {
        Rig rig;
        for (const char* m :
             {"AddPermission", "CheckPermission", "OpenVpnSetting", "Splash", "NativeLog"})
            QCOMPARE(rig.call(m), EncodableValue(true));
        // Method names are matched exactly: "start" and "STOP" are unknown although "Start" and
        // "Stop" exist, and "DeviceId" is not "DEVICEID".
        for (const char* m : {"start", "STOP", "Unknown", "", "DeviceId"})
            QVERIFY_THROWS_EXCEPTION(viewhost::MethodNotImplemented, rig.call(m));
        QCOMPARE(rig.call("IsRunning"), EncodableValue(false));
        QCOMPARE(rig.call("DEVICEID"), EncodableValue("00112233-4455-6677-8899-AABBCCDDEEFF"));
        QVERIFY(rig.library.calls.empty());
    }

    // Stop still answers true and switches the tray off, but with nothing started it must not call
    // the library.
    void stopWithoutStartStopsNothing() {
        Rig rig;
        QCOMPARE(rig.call("Stop"), EncodableValue(true));
        QVERIFY(rig.library.calls.empty());
        QCOMPARE(rig.settings.snapshot(), ConnectionValues{});
        QCOMPARE(rig.tray, std::vector<bool>{false});
    }

    void startFillsAndStopEmptiesEverything() {
        Rig rig;
        QCOMPARE(rig.call("Start", startArguments("xray")), EncodableValue(true));
        // The expected values come from a separate helper that names each field by its key. The
        // two fields that startArguments() sets differently are then overwritten.
        ConnectionValues expected = startValuesNamedByKey();
        expected.SERVERCORE = "xray";
        expected.SOCKSPORT = "10808";
        // Taken before Stop, which resets the settings to their defaults.
        const ConnectionValues v = rig.settings.snapshot();
        // All 32 fields, each against its own key's value.
        QVERIFY2(v == expected, startValuesDifferences(v, expected).c_str());
        QCOMPARE(rig.tray, std::vector<bool>{true});
        QCOMPARE(rig.started, 1);
        // The flag follows Start and Stop. It is separate from "IsRunning", which goes by the
        // library status, still 0 here.
        QVERIFY(rig.core.runningFlag());
        QCOMPARE(rig.call("Stop"), EncodableValue(true));
        QCOMPARE(rig.settings.snapshot(), ConnectionValues{});
        QCOMPARE(rig.tray, (std::vector<bool>{true, false}));
        QVERIFY(!rig.core.runningFlag());
    }

    void coreCallsPerKind() {
        Rig rig;
        rig.call("Start", startArguments("xray", "1080"));
        // The xray kind needs two starts in this order, first the core and then the tunnel that is
        // pointed at its local port.
        QCOMPARE(rig.library.calls,
                 (std::vector<std::string>{"StartXray:v-SERVERCONFIG", "StartTun2Socks"}));
        QCOMPARE(rig.library.tunArgs, (std::vector<std::string>{
                                          "v-APPNAME", "127.0.0.1:1080", "10.255.0.2", "10.255.0.1",
                                          "v-NEPTSUBNIP", "v-DNS", "10.0.0.0/8,172.16.0.0/12"}));
        QCOMPARE(rig.library.tunValue, int64_t(30));
        rig.call("Stop");
        // Two starts plus two stops. The core is stopped before the tunnel, the same order as at
        // the start.
        QCOMPARE(rig.library.calls.size(), size_t(4));
        QCOMPARE(rig.library.calls[2], std::string("StopXray"));
        QCOMPARE(rig.library.calls[3], std::string("StopTun2Socks"));

        rig.library.calls.clear();
        // The sing kind makes a single start and a single stop, with no Tun2Socks call on either
        // side.
        rig.call("Start", startArguments("sing"));
        rig.call("Stop");
        QCOMPARE(rig.library.calls,
                 (std::vector<std::string>{"StartSingBox:v-SERVERCONFIG", "StopSingBox"}));

        rig.library.calls.clear();
        rig.call("Start", startArguments("XRAY"));  // exact comparison: no core, flag still set
        QVERIFY(rig.library.calls.empty());
        QVERIFY(rig.core.runningFlag());
        // Counts Start requests, not cores: the third one found no matching core and is still
        // reported as started.
        QCOMPARE(rig.started, 3);
        QVERIFY(rig.warnings.empty());
        // The stream has gathered output from all the runs above, so each line is searched for on
        // its own and their order is not checked.
        const std::string out = rig.out.str();
        for (const char* line : {"Xray Start Result: OK\n", "Tun2Socks Start Result: OK\n",
                                 "Xray Stop Result: OK\n", "Tun2Socks Stop Result: OK\n",
                                 "Sing-box Start Result: OK\n", "Sing-box Stop Result: OK\n"})
            QVERIFY2(out.find(line) != std::string::npos, line);
    }

    void startFailuresWarnOnce_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("warnings");
        QTest::newRow("OK") << "OK" << 0;
        // Success is the exact text "OK". Another case or a trailing blank counts as a failure,
        // and two warnings means one for each of the two starts.
        QTest::newRow("lower case") << "ok" << 2;
        QTest::newRow("trailing space") << "OK " << 2;
        QTest::newRow("error text") << "v2ray: failed to listen" << 2;
    }
    void startFailuresWarnOnce() {
        QFETCH(QString, answer);
        QFETCH(int, warnings);
        Rig rig;
        rig.library.startAnswer = answer.toStdString();
        QCOMPARE(rig.call("Start", startArguments("xray")), EncodableValue(true));  // still true
        QCOMPARE(int(rig.warnings.size()), warnings);
        // The warning passes on the library's text unchanged, under the application name that came
        // with the Start arguments.
        for (auto& [message, caption] : rig.warnings) {
            QCOMPARE(message, answer.toStdString());
            QCOMPARE(caption, std::string("v-APPNAME"));
        }
        rig.call("Stop");
        QCOMPARE(int(rig.warnings.size()), warnings);  // stop results never warn
    }

    // Workers that run after the user has moved on: they start what their own Start asked for,
    // and a failure the user caused by stopping or starting again is no news to them.
    void lateWorkersUseTheirStartAndWarnOnlyForTheCurrentOne_data() {
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("warnings");
        QTest::newRow("stop while the start waits") << QStringList{"Start", "Stop"} << 0;
        // Both workers run and fail, which makes four failures, but only the two that belong to
        // the newer Start are shown.
        QTest::newRow("newer start supersedes") << QStringList{"Start", "Start"} << 2;
        QTest::newRow("start, stop, start") << QStringList{"Start", "Stop", "Start"} << 2;
        QTest::newRow("the current start fails") << QStringList{"Start"} << 2;
    }
    void lateWorkersUseTheirStartAndWarnOnlyForTheCurrentOne() {
        QFETCH(QStringList, calls);
        QFETCH(int, warnings);
        Rig rig;
        rig.deferred = true;
        // Every start fails, so the number of warnings tells whether a worker still counted as
        // current when it ran.
        rig.library.startAnswer = "Xray start was cancelled by a stop request";
        for (const QString& method : calls)
            rig.call(method.toStdString(), startArguments("xray"));
        // Comes after the last call on purpose: by now a later Stop has already emptied the
        // settings, or a newer Start has replaced the request.
        rig.runWorkers();
        // Each start worker used the configuration of the Start that launched it, never the
        // emptied settings of a later Stop.
        for (const std::string& c : rig.library.calls)
            if (c.rfind("StartXray", 0) == 0)
                QCOMPARE(QString::fromStdString(c), QString("StartXray:v-SERVERCONFIG"));
        // Shows that the port, too, comes from the Start that launched the worker. at() throws if
        // no tunnel was started, where plain indexing would be undefined.
        QCOMPARE(rig.library.tunArgs.at(1), std::string("127.0.0.1:10808"));
        QCOMPARE(int(rig.warnings.size()), warnings);
    }

    // Any status other than 1 means not running, so a simple test for non-zero would be wrong for
    // 2 and -1. No Start is made, as the answer depends on the library alone.
    void isRunningOnlyForExactlyOne_data() {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<bool>("running");
        QTest::newRow("1") << qint64(1) << true;
        QTest::newRow("0") << qint64(0) << false;
        QTest::newRow("2") << qint64(2) << false;
        QTest::newRow("-1") << qint64(-1) << false;
    }
    void isRunningOnlyForExactlyOne() {
        QFETCH(qint64, status);
        QFETCH(bool, running);
        Rig rig;
        rig.library.status = status;
        QCOMPARE(rig.call("IsRunning"), EncodableValue(running));
    }

    void cacheDirThroughTheChannel() {
        Rig rig;
        const std::string expected = rig.temp.path().toStdString() + "/Tovren";
        QCOMPARE(rig.call("CacheDir"), EncodableValue(expected));
        // The mask keeps the owner, user, group and other bits. Equality therefore demands full
        // access for the owner and none for group or others, mode 0700.
        QCOMPARE(QFileInfo(QString::fromStdString(expected)).permissions() & 0x7777,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                     QFile::WriteUser | QFile::ExeUser);
        QCOMPARE(rig.call("CacheDir"), EncodableValue(expected));  // found the second time
    }

    // Only a directory of this user's own is a working folder: anything else another user could
    // have put there (a file, a link, their folder) gives "ERROR", and is left as it is.
    void cacheDirRefusesWhatIsNotOurs_data() {
        QTest::addColumn<QString>("planted");
        QTest::newRow("plain file") << "file";
        QTest::newRow("link to a folder") << "link";
        QTest::newRow("another user's folder") << "foreign";
        // The control case: an existing folder of the user's own is accepted, so the refusals
        // above are not caused by the mere presence of something at that path.
        QTest::newRow("own folder") << "own";
    }
    void cacheDirRefusesWhatIsNotOurs() {
        QFETCH(QString, planted);
        QTemporaryDir base;
        const QString path = base.filePath("Tovren");
        if (planted == "file") {
            QFile plain(path);
            QVERIFY(plain.open(QIODevice::WriteOnly));
        } else if (planted == "link") {
            QVERIFY(QDir(base.path()).mkdir("elsewhere"));
            // The link points to a real folder of the same user. A refusal is therefore due to the
            // link itself and not to its target.
            QVERIFY(QFile::link(base.filePath("elsewhere"), path));
        } else {
            QVERIFY(QDir(base.path()).mkdir("Tovren"));
            if (planted == "foreign") {
                // Just this row is skipped without root; the other rows still run.
                if (::geteuid() != 0)
                    QSKIP("giving a folder to another user needs root");
                QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            }
        }
        const std::string answer = cacheDirIn(base.path().toStdString());
        QCOMPARE(answer, planted == "own" ? path.toStdString() : std::string("ERROR"));
        // What was planted has to be there after the refusal, neither deleted nor replaced.
        QVERIFY(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        // The parent folder has to exist already; a missing one gives "ERROR" too.
        QCOMPARE(cacheDirIn("/nonexistent-folder-for-tovren"), std::string("ERROR"));
    }

    // $XDG_RUNTIME_DIR/Tovren, else ~/.cache/Tovren (with ~/.cache made private when missing).
    void cacheDirPlace() {
        QTemporaryDir runtime, home;
        // The environment belongs to the whole process. Both values are put back before the first
        // comparison below, because a failed QCOMPARE returns from the slot at once and would
        // leave later tests with temporary paths.
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedHome = qgetenv("HOME");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("HOME", QFile::encodeName(home.path()));
        const std::string inRuntime = cacheDir();
        qunsetenv("XDG_RUNTIME_DIR");
        const std::string inHome = cacheDir();
        const QFile::Permissions cachePermissions =
            QFileInfo(home.filePath(".cache")).permissions();
        qputenv("HOME", savedHome);
        // A variable that was unset before stays unset instead of coming back with an empty value.
        if (!savedRuntime.isNull())
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        QCOMPARE(inRuntime, runtime.filePath("Tovren").toStdString());
        QCOMPARE(inHome, home.filePath(".cache/Tovren").toStdString());
        // The temporary home starts without a .cache folder, so cacheDir() had to create it, and
        // neither group nor others may read it.
        QVERIFY(!(cachePermissions & (QFile::ReadGroup | QFile::ReadOther)));
    }
};

QTEST_GUILESS_MAIN(BridgeHandlerTest)
#include "tst_bridge_handler.moc"

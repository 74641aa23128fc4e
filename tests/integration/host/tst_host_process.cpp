// Tovren as a process: the guard against a second copy and what a second launch asks of the first,
// the hidden start and first-frame show, close and minimise with and without a notification area
// (under Xvfb, with a stand-in tray), "Exit" through the tray menu, the arguments the UI module
// gets, the plugins it finds, and the failures of a missing or broken module.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "bridge_contract.h"
#include "host_root.h"
#include "loopback.h"
#include "xvfb_display.h"

namespace {

bool isEvent(const QJsonObject& e, const char* name, const char* key, const QJsonValue& value) {
    return e.value("event") == QLatin1String(name) && e.value(key) == value;
}

// Waits for the program to end and returns its exit code (-1 when it does not end).
int exitCodeOf(QProcess& process, int timeoutMs = 15000) {
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

void stop(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool isVisibleEvent(const QJsonObject& e, bool visible) {
    return isEvent(e, "visible", "value", visible);
}

// `Tovren --status` from the same folder and runtime folder: its line and exit code.
std::pair<QString, int> statusOf(HostRoot& root) {
    auto status = root.start({"--status"});
    const int code = exitCodeOf(*status);
    return {QString::fromUtf8(status->readAllStandardOutput()), code};
}

// A Start map for a real Xray core (Debian's v2ray) with only a local SOCKS port.
QJsonObject startArguments(quint16 socksPort) {
    const QByteArray config =
        "{\"log\":{\"loglevel\":\"warning\"},\"inbounds\":[{\"listen\":\"127.0.0.1\","
        "\"port\":" +
        QByteArray::number(socksPort) +
        ",\"protocol\":\"socks\",\"settings\":{\"auth\":\"noauth\"}}],"
        "\"outbounds\":[{\"protocol\":\"freedom\"}]}";
    return xrayStartArguments(config.toBase64(), socksPort);
}

const QString kBridge = QString::fromLatin1(bridge::kChannelName);

}  // namespace

class TestHostProcess : public QObject {
    Q_OBJECT

private slots:
    void startsHiddenAndShowsOnFirstFrame() {
        HostRoot root;
        auto tovren = root.start();
        QVERIFY2(root.acceptProbe(), qPrintable(tovren->readAllStandardError()));
        const QJsonObject started = root.waitEvent("started");
        QCOMPARE(started.value("visible").toBool(), false);
        // The plugins, in registration order.
        QCOMPARE(started.value("plugins").toArray(),
                 QJsonArray({"connectivity", "messaging_core", "permissions", "screen",
                             "url_opener", "window_manager"}));
        // Found beside the program although it was started from /.
        QCOMPARE(started.value("assets").toString(),
                 QDir(root.programFolder()).filePath("data/viewhost_assets"));

        // Hidden when the module started; shown by the host once the first frame was drawn
        // (the host's callback runs before the module's own one for the same frame).
        QVERIFY(!root.waitEvent(
                         [](const QJsonObject& e) { return isEvent(e, "visible", "value", true); })
                     .isEmpty());
        QVERIFY(!root.waitEvent("frame").isEmpty());

        // The tray icon found its image beside the program too.
        root.command({{"cmd", "tray-state"}});
        const QJsonObject tray = root.waitEvent("tray-state");
        QCOMPARE(tray.value("found"), QJsonValue(true));
        QCOMPARE(tray.value("toolTip"), QJsonValue("Tovren"));
        QCOMPARE(tray.value("iconNull"), QJsonValue(false));
        stop(*tovren);
    }

    void windowWaitsForTheModulesFirstFrame() {
        HostRoot root;
        auto tovren = root.start({}, {"TOVREN_PROBE_CONTENT=later"});
        QVERIFY(root.acceptProbe());
        QVERIFY(!root.waitEvent("started").isEmpty());
        // Nothing drawn yet, so nothing shown.
        QVERIFY(root.waitEvent("visible", 1500).isEmpty());
        root.command({{"cmd", "state"}});
        QCOMPARE(root.waitEvent("state").value("visible"), QJsonValue(false));

        root.command({{"cmd", "content"}});
        QVERIFY(!root.waitEvent(
                         [](const QJsonObject& e) { return isEvent(e, "visible", "value", true); })
                     .isEmpty());
        stop(*tovren);
    }

    void argumentsReachTheModuleUnchanged() {
        // Qt's own options included: the module gets the command line as it was given.
        const QStringList arguments{"--profile-dir",
                                    "/tmp/Профиль пользователя",
                                    "日本語のテキスト",
                                    "emoji 🎉 ok",
                                    "",
                                    "quote \" and 'single'",
                                    "-platform",
                                    "offscreen",
                                    "ایران"};
        HostRoot root;
        auto tovren = root.start(arguments);
        QVERIFY(root.acceptProbe());
        const QJsonObject started = root.waitEvent("started");
        const QJsonArray hex = started.value("argsHex").toArray();
        QCOMPARE(hex.size(), arguments.size());
        for (int i = 0; i < arguments.size(); ++i)
            QCOMPARE(hex[i].toString(), QString::fromLatin1(arguments[i].toUtf8().toHex()));
        stop(*tovren);
    }

    // A second launch brings the running copy's window up and ends with code 1, saying nothing;
    // `--status` tells the running copy's state.
    void secondLaunchShowsTheFirstCopy() {
        HostRoot root;
        auto first = root.start();
        QVERIFY(root.acceptProbe());
        QVERIFY(!root.waitEvent("frame").isEmpty());
        root.call("tovren/window_manager", "hide");
        QVERIFY(!root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, false); })
                     .isEmpty());

        auto second = root.start();
        QCOMPARE(exitCodeOf(*second), 1);
        QCOMPARE(second->readAllStandardError(), QByteArray());
        QCOMPARE(second->readAllStandardOutput(), QByteArray());
        // It never got as far as loading the module; the first copy's window is back.
        QVERIFY(!root.anotherProbeConnects(300));
        QVERIFY(!root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, true); })
                     .isEmpty());
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(statusOf(root), std::make_pair(QString("disconnected\n"), 0));
        // The lock and the socket are in the user's private folder, the socket for the user only.
        const QFileInfo socket(root.runtimePath() + "/Tovren/Tovren.socket");
        QVERIFY(QFileInfo::exists(root.runtimePath() + "/Tovren/Tovren.lock"));
        QCOMPARE(socket.permissions() &
                     (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFile::Permissions());

        // A copy that dies without cleaning up leaves no guard behind, and its stale socket
        // gives way to the next copy's.
        ::kill(pid_t(first->processId()), SIGKILL);
        first->waitForFinished(5000);
        QCOMPARE(statusOf(root), std::make_pair(QString("Tovren is not running\n"), 3));
        auto third = root.start();
        QVERIFY2(root.acceptProbe(), qPrintable(third->readAllStandardError()));
        QVERIFY(!root.waitEvent("started").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(root).first, QString("disconnected\n"), 10000);
        stop(*third);
    }

    // --help, --version and a wrong command line are answered on the terminal, also while a copy
    // runs: they neither end as a second copy nor bring its window up, and load no module.
    void commandLineAnsweredBesideARunningCopy() {
        HostRoot root;
        auto first = root.start();
        QVERIFY(root.acceptProbe());
        QVERIFY(!root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, true); })
                     .isEmpty());
        root.call("tovren/window_manager", "hide");
        QVERIFY(!root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, false); })
                     .isEmpty());

        struct Case {
            QStringList arguments;
            int code;
            const char* out;
            const char* err;
        };
        const Case cases[] = {
            {{"--version"}, 0, "^Tovren \\d+\\.\\d+\\.\\d+ \\(build \\S+\\)\\n$", "^$"},
            {{"--status", "--help"}, 0, "^Usage: Tovren \\[OPTION\\]\\.\\.\\.\\n", "^$"},
            {{"--profile-dir", "/tmp", "--frobnicate"},
             2,
             "^$",
             "^Tovren: unknown option \"--frobnicate\"\\nTry \"Tovren --help\" for the "
             "options\\.\\n$"},
            {{"--inspector"}, 2, "^$", "^Tovren: the option \"--inspector\" needs a value\\n"},
        };
        for (const Case& c : cases) {
            auto process =
                root.start(c.arguments, {"LANG=C.UTF-8", "LANGUAGE=", "LC_ALL=", "LC_MESSAGES="});
            const QString what = c.arguments.join(' ');
            QCOMPARE(exitCodeOf(*process), c.code);
            const QString out = QString::fromUtf8(process->readAllStandardOutput());
            const QString err = QString::fromUtf8(process->readAllStandardError());
            QVERIFY2(QRegularExpression(c.out).match(out).hasMatch(),
                     qPrintable(what + ": " + out));
            QVERIFY2(QRegularExpression(c.err).match(err).hasMatch(),
                     qPrintable(what + ": " + err));
        }
        QVERIFY(!root.anotherProbeConnects(300));
        QVERIFY(root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, true); }, 300)
                    .isEmpty());
        QCOMPARE(first->state(), QProcess::Running);
        QCOMPARE(statusOf(root), std::make_pair(QString("disconnected\n"), 0));
        stop(*first);
    }

    // A start that meets the lock held by something that does not listen (a `--status` query
    // holds it for a moment) waits for it and starts, rather than ending as a second copy.
    void startWaitsOutAMomentaryLockHolder() {
        HostRoot root;
        const QString folder = root.runtimePath() + "/Tovren";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const int lock =
            ::open(qPrintable(folder + "/Tovren.lock"), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(lock >= 0);
        QCOMPARE(::flock(lock, LOCK_EX), 0);
        auto tovren = root.start();
        QTest::qWait(400);
        ::close(lock);
        QVERIFY2(root.acceptProbe(), qPrintable(tovren->readAllStandardError()));
        QCOMPARE(tovren->state(), QProcess::Running);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(root).first, QString("disconnected\n"), 10000);
        stop(*tovren);
    }

    // Where the desktop has a notification area: close and minimise hide the window, the first
    // hide says so once in the interface's language, the tray and a second launch bring it
    // back, "Exit" ends the program.
    void withATrayTheWindowHides() {
        XvfbDisplay x;
        QVERIFY2(x.start(), qPrintable(x.error()));
        QVERIFY2(x.startTray(), qPrintable(x.error()));
        HostRoot root;
        auto tovren = root.start({}, x.environment() + QStringList{"TOVREN_PROBE_LANGUAGE=fa"});
        QVERIFY2(root.acceptProbe(), qPrintable(tovren->readAllStandardError()));
        QVERIFY(!root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, true); })
                     .isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(x.dockRequests() >= 1, 5000);  // the icon asked for its place
        root.command({{"cmd", "winid"}});
        const QString id = root.waitEvent("winid").value("id").toString();
        QTRY_COMPARE_WITH_TIMEOUT(x.mapState(id), QString("IsViewable"), 5000);

        root.command({{"cmd", "close"}});
        QCOMPARE(root.waitDone("close").value("result"), QJsonValue(false));
        QVERIFY(!root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, false); })
                     .isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(x.mapState(id), QString("IsUnMapped"), 5000);
        // The module hears of it through the window manager's events.
        QVERIFY(!root.waitEvent([](const QJsonObject& e) {
                         return isEvent(e, "wm", "name", QLatin1String("close"));
                     })
                     .isEmpty());
        root.command({{"cmd", "balloon"}});
        const QJsonArray texts = root.waitEvent("balloon").value("texts").toArray();
        QVERIFY2(texts.contains(QJsonValue("Tovren")), qPrintable(QJsonDocument(texts).toJson()));
        bool persian = false;
        for (const QJsonValue& text : texts)
            persian = persian || text.toString().startsWith("Tovren همچنان");
        QVERIFY2(persian, qPrintable(QJsonDocument(texts).toJson()));

        // A second launch raises the hidden window.
        auto second = root.start({}, x.environment());
        QCOMPARE(exitCodeOf(*second), 1);
        QVERIFY(!root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, true); })
                     .isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(x.mapState(id), QString("IsViewable"), 5000);

        // Hidden again, and back through the tray's "Open": the message came only once.
        root.command({{"cmd", "close"}});
        QVERIFY(!root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, false); })
                     .isEmpty());
        QTest::qWait(300);
        root.command({{"cmd", "balloon"}});
        QCOMPARE(root.waitEvent("balloon").value("texts").toArray(), QJsonArray());
        root.command({{"cmd", "tray"}, {"action", "trayOpen"}});
        QVERIFY(!root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, true); })
                     .isEmpty());
        QCOMPARE(tovren->state(), QProcess::Running);

        root.command({{"cmd", "tray"}, {"action", "trayExit"}});
        QCOMPARE(root.waitDone("tray").value("found"), QJsonValue(true));
        QCOMPARE(exitCodeOf(*tovren), 0);
    }

    // Without a notification area a hidden window could never come back: closing ends the
    // program, and the connection with it.
    void withoutATrayCloseEndsTheProgramAndTheConnection() {
        if (QStandardPaths::findExecutable("v2ray").isEmpty())
            QSKIP("v2ray is not installed");
        XvfbDisplay x;
        QVERIFY2(x.start(), qPrintable(x.error()));
        HostRoot root;
        const QStringList env = x.environment() + QStringList{"TUNDRA_TUN=off"};
        auto tovren = root.start({}, env);
        QVERIFY2(root.acceptProbe(), qPrintable(tovren->readAllStandardError()));
        QVERIFY(!root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, true); })
                     .isEmpty());

        const quint16 socks = loopback::freePort();
        QCOMPARE(root.call(kBridge, "Start", startArguments(socks)).value("value"),
                 QJsonValue(true));
        // The core is up once its SOCKS port answers (the library's own test of "up").
        QTRY_VERIFY2_WITH_TIMEOUT(loopback::accepts(socks),
                                  qPrintable(tovren->readAllStandardOutput()), 15000);
        QCOMPARE(root.call(kBridge, "IsRunning").value("value"), QJsonValue(true));
        QCOMPARE(statusOf(root), std::make_pair(QString("connected to Probe exit\n"), 0));

        root.command({{"cmd", "close"}});
        QCOMPARE(exitCodeOf(*tovren), 0);
        const QString out = QString::fromUtf8(tovren->readAllStandardOutput());
        QVERIFY2(
            out.contains("Xray Stop Result: OK\n") && out.contains("Tun2Socks Stop Result: OK\n"),
            qPrintable(out));
        QVERIFY(!loopback::accepts(socks));
        QCOMPARE(statusOf(root), std::make_pair(QString("Tovren is not running\n"), 3));
    }

    // The system's requests to end (SIGTERM at log-out or from systemctl, SIGINT from the terminal,
    // SIGHUP when the terminal goes) end the program as "Exit" does: the cores stopped first, then
    // the module told (it still gets its answers from the bridge), exit code 0, no core left.
    void endRequestsEndTheProgramInOrder_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
        QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
    }
    void endRequestsEndTheProgramInOrder() {
        QFETCH(int, signal);
        QFETCH(QString, name);
        if (QStandardPaths::findExecutable("v2ray").isEmpty())
            QSKIP("v2ray is not installed");
        HostRoot root;
        auto tovren = root.start({}, {"TUNDRA_TUN=off", "TOVREN_PROBE_ENDING=answer"});
        QVERIFY2(root.acceptProbe(), qPrintable(tovren->readAllStandardError()));
        QVERIFY(!root.waitEvent("started").isEmpty());
        const quint16 socks = loopback::freePort();
        QCOMPARE(root.call(kBridge, "Start", startArguments(socks)).value("value"),
                 QJsonValue(true));
        QTRY_VERIFY_WITH_TIMEOUT(loopback::accepts(socks), 15000);
        const QList<qint64> cores = loopback::childPids(tovren->processId());
        QVERIFY(!cores.isEmpty());

        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(tovren->processId()), signal);
        const QJsonObject ending = root.waitEvent("ending");
        QCOMPARE(ending.value("reason").toString(), name);
        QCOMPARE(ending.value("running"), QJsonValue(false));  // stopped before the module hears
        QCOMPARE(exitCodeOf(*tovren), 0);
        qInfo("%s: ended with code 0 after %lld ms", qPrintable(name), clock.elapsed());
        const QString out = QString::fromUtf8(tovren->readAllStandardOutput());
        QVERIFY2(out.contains("Xray Stop Result: OK\n"), qPrintable(out));
        QVERIFY(!loopback::accepts(socks));
        for (qint64 pid : cores)
            QVERIFY2(!loopback::processExists(pid), qPrintable(QString::number(pid)));
        QCOMPARE(statusOf(root), std::make_pair(QString("Tovren is not running\n"), 3));
    }

    // A signal while the core is still starting: the stop wins over the start, nothing is left.
    void endRequestWhileTheCoreStarts() {
        if (QStandardPaths::findExecutable("v2ray").isEmpty())
            QSKIP("v2ray is not installed");
        HostRoot root;
        auto tovren = root.start({}, {"TUNDRA_TUN=off", "TOVREN_PROBE_ENDING=answer"});
        QVERIFY(root.acceptProbe());
        QVERIFY(!root.waitEvent("started").isEmpty());
        const quint16 socks = loopback::freePort();
        QCOMPARE(root.call(kBridge, "Start", startArguments(socks)).value("value"),
                 QJsonValue(true));
        const QList<qint64> cores = loopback::childPids(tovren->processId());
        ::kill(pid_t(tovren->processId()), SIGTERM);
        QCOMPARE(exitCodeOf(*tovren), 0);
        for (qint64 pid : cores)
            QVERIFY2(!loopback::processExists(pid), qPrintable(QString::number(pid)));
        // A core left behind would have its port open by now.
        QTest::qWait(1000);
        QVERIFY(!loopback::accepts(socks));
    }

    // The module ends the event loop itself (the menu's exit) while a core is still starting,
    // so it saw IsRunning false and stopped nothing: the host stops the core in order.
    void moduleEndsTheLoopWhileTheCoreStarts() {
        if (QStandardPaths::findExecutable("v2ray").isEmpty())
            QSKIP("v2ray is not installed");
        HostRoot root;
        auto tovren = root.start({}, {"TUNDRA_TUN=off"});
        QVERIFY(root.acceptProbe());
        const quint16 socks = loopback::freePort();
        QCOMPARE(root.call(kBridge, "Start", startArguments(socks)).value("value"),
                 QJsonValue(true));
        root.command({{"cmd", "quit"}, {"code", 0}});
        QCOMPARE(exitCodeOf(*tovren), 0);
        const QString out = QString::fromUtf8(tovren->readAllStandardOutput());
        QVERIFY2(out.contains("Xray Stop Result: "), qPrintable(out));
        QTest::qWait(1000);
        QVERIFY(!loopback::accepts(socks));
    }

    // A module that never answers holds the end up for the host's wait only, and a second signal
    // meanwhile neither starts a second end nor cuts this one short into a crash.
    void aSilentModuleAndASecondSignal() {
        HostRoot root;
        auto tovren = root.start({}, {"TOVREN_PROBE_ENDING=silent"});
        QVERIFY(root.acceptProbe());
        QVERIFY(!root.waitEvent("started").isEmpty());
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(tovren->processId()), SIGTERM);
        QVERIFY(!root.waitEvent("ending").isEmpty());
        ::kill(pid_t(tovren->processId()), SIGINT);
        QCOMPARE(exitCodeOf(*tovren), 0);
        const qint64 took = clock.elapsed();
        qInfo("silent module: ended after %lld ms", took);
        QVERIFY2(took >= 1900 && took < 4000, qPrintable(QString::number(took)));
        QVERIFY(root.waitEvent("ending", 200).isEmpty());  // told once
        const QString err = QString::fromUtf8(tovren->readAllStandardError());
        QVERIFY2(err.contains("already ending (SIGINT ignored)"), qPrintable(err));
    }

    // A notification area that appears while the program runs brings hiding back, and the icon
    // takes its place in it.
    void aTrayThatAppearsLater() {
        XvfbDisplay x;
        QVERIFY2(x.start(), qPrintable(x.error()));
        HostRoot root;
        auto tovren = root.start({}, x.environment());
        QVERIFY(root.acceptProbe());
        QVERIFY(!root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, true); })
                     .isEmpty());
        QVERIFY2(x.startTray(), qPrintable(x.error()));
        QCOMPARE(x.dockRequests(), 0);
        root.command({{"cmd", "close"}});
        QCOMPARE(root.waitDone("close").value("result"), QJsonValue(false));
        QVERIFY(!root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, false); })
                     .isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(x.dockRequests() >= 1, 5000);
        QTest::qWait(300);
        QCOMPARE(tovren->state(), QProcess::Running);
        root.command({{"cmd", "tray"}, {"action", "trayExit"}});
        QCOMPARE(exitCodeOf(*tovren), 0);
    }

    // Without a notification area (offscreen has none) minimising leaves the window minimised.
    void withoutATrayMinimiseMinimises() {
        HostRoot root;
        auto tovren = root.start();
        QVERIFY(root.acceptProbe());
        QVERIFY(!root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, true); })
                     .isEmpty());
        root.command({{"cmd", "minimize"}});
        QVERIFY(!root.waitDone("minimize").isEmpty());
        QVERIFY(!root.waitEvent([](const QJsonObject& e) {
                         return isEvent(e, "wm", "name", QLatin1String("minimize"));
                     })
                     .isEmpty());
        QTest::qWait(300);
        root.command({{"cmd", "state"}});
        const QJsonObject state = root.waitEvent("state");
        QCOMPARE(state.value("visible"), QJsonValue(true));
        QCOMPARE(state.value("minimized"), QJsonValue(true));
        stop(*tovren);
    }

    void exitFromTheTrayMenuWhileHidden() {
        HostRoot root;
        auto tovren = root.start();
        QVERIFY(root.acceptProbe());
        QVERIFY(!root.waitEvent("frame").isEmpty());
        root.call("tovren/window_manager", "hide");
        QVERIFY(!root.waitEvent([](const QJsonObject& e) { return isVisibleEvent(e, false); })
                     .isEmpty());
        root.command({{"cmd", "tray"}, {"action", "trayExit"}});
        QCOMPARE(exitCodeOf(*tovren), 0);
        // The guard went with it.
        auto next = root.start();
        QVERIFY(root.acceptProbe());
        stop(*next);
    }

    void aModuleThatShowsTheWindowGetsNoFrameDrawnHidden() {
        // Drawing a frame for the hidden window takes a second renderer: not for a module that
        // shows the window itself.
        HostRoot root;
        auto tovren = root.start({}, {"TOVREN_PROBE_SETUP=1", "TOVREN_PROBE_FRAME=off"});
        QVERIFY(root.acceptProbe());
        QVERIFY(!root.waitEvent("setup-done").isEmpty());
        QTest::qWait(1500);  // past the while the host gives a module to show the window
        root.command({{"cmd", "state"}});
        const QJsonObject state = root.waitEvent("state");
        QCOMPARE(state.value("visible"), QJsonValue(true));
        QCOMPARE(state.value("hiddenFrames"), QJsonValue(0));
        stop(*tovren);
    }

    void windowManagerSetsTheModulesWindowOptions() {
        HostRoot root;
        auto tovren = root.start({}, {"TOVREN_PROBE_SETUP=1"});
        QVERIFY(root.acceptProbe());
        QVERIFY(!root.waitEvent("setup-done").isEmpty());
        const QJsonObject bounds =
            root.call("tovren/window_manager", "getBounds").value("value").toObject();
        QCOMPARE(bounds.value("width").toDouble(), 360.0);
        QCOMPARE(bounds.value("height").toDouble(), 600.0);
        // Centred in the display's visible area.
        const QJsonObject display =
            root.call("tovren/screen", "getPrimaryDisplay").value("value").toObject();
        const double visibleWidth =
            display.value("visibleSize").toObject().value("width").toDouble();
        const double left = display.value("visiblePosition").toObject().value("x").toDouble();
        QVERIFY(qAbs(bounds.value("x").toDouble() - (left + (visibleWidth - 360) / 2)) <= 1);
        QCOMPARE(root.call("tovren/window_manager", "isResizable").value("value"),
                 QJsonValue(false));
        QCOMPARE(root.call("tovren/window_manager", "isVisible").value("value"), QJsonValue(true));
        QCOMPARE(root.call("tovren/permissions", "checkPermissionStatus",
                           QJsonObject{{"permission", "notification"}})
                     .value("value"),
                 QJsonValue("granted"));
        // The module may end the program by destroying the window.
        root.call("tovren/window_manager", "destroy");
        QCOMPARE(exitCodeOf(*tovren), 0);
    }

    // The bridge channel is served by the running program itself.
    void bridgeChannelAnswersInTheProgram() {
        HostRoot root;
        auto tovren = root.start();
        QVERIFY(root.acceptProbe());
        const QString bridge = "net.brisko.tovren/vpn_manager";
        const QString id = root.call(bridge, "DEVICEID").value("value").toString();
        QVERIFY2(
            QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                .match(id)
                .hasMatch(),
            qPrintable(id));
        QCOMPARE(root.call(bridge, "DEVICEID").value("value").toString(), id);
        const QString cache = root.call(bridge, "CacheDir").value("value").toString();
        QCOMPARE(cache, root.runtimePath() + "/Tovren");
        QVERIFY(QFileInfo(cache).isDir());
        QCOMPARE(root.call(bridge, "IsRunning").value("value"), QJsonValue(false));
        QCOMPARE(root.call(bridge, "Stop").value("value"), QJsonValue(true));
        QVERIFY(!root.call(bridge, "start").value("error").toString().isEmpty());
        root.command({{"cmd", "tray"}, {"action", "trayExit"}});
        QCOMPARE(exitCodeOf(*tovren), 0);
    }

    void moduleFailuresEndWithCodeOne_data() {
        QTest::addColumn<int>("module");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << int(HostRoot::Module::Missing) << QStringList()
                                 << "data/app.so does not exist";
        QTest::newRow("not a library") << int(HostRoot::Module::NotALibrary) << QStringList()
                                       << "data/app.so could not be loaded";
        QTest::newRow("other interface version")
            << int(HostRoot::Module::Probe) << QStringList{"TOVREN_PROBE_ABI=99"}
            << "was built for interface version 99, not 1";
        QTest::newRow("entry point fails")
            << int(HostRoot::Module::Probe) << QStringList{"TOVREN_PROBE_EXIT_CODE=7"}
            << "failed to start (code 7)";
    }

    void moduleFailuresEndWithCodeOne() {
        QFETCH(int, module);
        QFETCH(QStringList, env);
        QFETCH(QString, message);
        HostRoot root(static_cast<HostRoot::Module>(module));
        auto tovren = root.start({}, env);
        QCOMPARE(exitCodeOf(*tovren), 1);
        const QString stderrText = QString::fromUtf8(tovren->readAllStandardError());
        const QStringList lines = stderrText.split('\n', Qt::SkipEmptyParts);
        const auto line = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
            return l.startsWith("Tovren: the UI module ");
        });
        QVERIFY2(line != lines.end(), qPrintable(stderrText));
        QVERIFY2(line->contains(message), qPrintable(*line));
    }
};

QTEST_GUILESS_MAIN(TestHostProcess)
#include "tst_host_process.moc"

// Tovren as a process: the guard against a second copy, the hidden start and first-frame show,
// hiding on close and minimise, "Exit" through the tray menu, the arguments the UI module gets,
// the plugins it finds, and the failures of a missing or broken module.

#include <signal.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include "host_root.h"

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

    void secondCopyExitsSilentlyWhileTheFirstRuns() {
        HostRoot root;
        auto first = root.start();
        QVERIFY(root.acceptProbe());
        QVERIFY(!root.waitEvent("frame").isEmpty());

        auto second = root.start();
        QCOMPARE(exitCodeOf(*second), 1);
        QCOMPARE(second->readAllStandardError(), QByteArray());
        QCOMPARE(second->readAllStandardOutput(), QByteArray());
        // It never got as far as loading the module.
        QVERIFY(!root.anotherProbeConnects(300));

        // The first copy is untouched.
        root.command({{"cmd", "state"}});
        QCOMPARE(root.waitEvent("state").value("visible"), QJsonValue(true));
        QCOMPARE(first->state(), QProcess::Running);

        // A copy that dies without cleaning up leaves no guard behind.
        ::kill(pid_t(first->processId()), SIGKILL);
        first->waitForFinished(5000);
        auto third = root.start();
        QVERIFY2(root.acceptProbe(), qPrintable(third->readAllStandardError()));
        QVERIFY(!root.waitEvent("started").isEmpty());
        stop(*third);
    }

    void closeAndMinimiseOnlyHideTheWindow() {
        HostRoot root;
        auto tovren = root.start();
        QVERIFY(root.acceptProbe());
        QVERIFY(!root.waitEvent(
                         [](const QJsonObject& e) { return isEvent(e, "visible", "value", true); })
                     .isEmpty());

        for (const char* request : {"close", "minimize"}) {
            root.command({{"cmd", request}});
            QVERIFY2(!root.waitEvent([](const QJsonObject& e) {
                              return isEvent(e, "visible", "value", false);
                          })
                          .isEmpty(),
                     request);
            // The close request is refused and turned into hiding; the window is not destroyed.
            const QJsonObject done = root.waitDone(request);
            QVERIFY(!done.isEmpty());
            if (request == std::string("close"))
                QCOMPARE(done.value("result"), QJsonValue(false));
            // The module hears of it through the window manager's events.
            QVERIFY2(!root.waitEvent([request](const QJsonObject& e) {
                              return isEvent(e, "wm", "name", QLatin1String(request));
                          })
                          .isEmpty(),
                     request);
            QTest::qWait(300);
            QCOMPARE(tovren->state(), QProcess::Running);
            root.command({{"cmd", "state"}});
            QCOMPARE(root.waitEvent("state").value("visible"), QJsonValue(false));

            // "Open" in the tray menu brings it back, no longer minimised.
            root.command({{"cmd", "tray"}, {"action", "trayOpen"}});
            QCOMPARE(root.waitDone("tray").value("found"), QJsonValue(true));
            QVERIFY(!root.waitEvent([](const QJsonObject& e) {
                             return isEvent(e, "visible", "value", true);
                         })
                         .isEmpty());
            root.command({{"cmd", "state"}});
            QCOMPARE(root.waitEvent("state").value("minimized"), QJsonValue(false));
        }

        root.command({{"cmd", "tray"}, {"action", "trayExit"}});
        QCOMPARE(root.waitDone("tray").value("found"), QJsonValue(true));
        QCOMPARE(exitCodeOf(*tovren), 0);
    }

    void exitFromTheTrayMenuWhileHidden() {
        HostRoot root;
        auto tovren = root.start();
        QVERIFY(root.acceptProbe());
        QVERIFY(!root.waitEvent("frame").isEmpty());
        root.command({{"cmd", "close"}});
        QVERIFY(!root.waitEvent(
                         [](const QJsonObject& e) { return isEvent(e, "visible", "value", false); })
                     .isEmpty());
        root.command({{"cmd", "tray"}, {"action", "trayExit"}});
        QCOMPARE(exitCodeOf(*tovren), 0);
        // The guard went with it.
        auto next = root.start();
        QVERIFY(root.acceptProbe());
        stop(*next);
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
        QVERIFY2(cache.endsWith("/Tovren") && QFileInfo(cache).isDir(), qPrintable(cache));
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

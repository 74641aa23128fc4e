#include "tovren_host.h"

#include <QApplication>
#include <QDir>
#include <QQmlEngine>
#include <QQuickView>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bridge_wiring.h"
#include "command_line.h"
#include "instance_channel.h"
#include "lifecycle_channel.h"
#include "platform/platform.h"
#include "program_end.h"
#include "tray_icon.h"
#include "tray_notice.h"
#include "view_host_window.h"
#include "window_hiding.h"

namespace {

// Exit codes of `Tovren --status` beyond 0, as init scripts have them: not running, unknown.
constexpr int kStatusNotRunning = 3;
constexpr int kStatusUnknown = 4;
constexpr int kAskTimeoutMs = 5000;
// How long a start waits for a lock whose holder does not listen, in steps.
constexpr auto kLockWait = std::chrono::milliseconds(1500);
constexpr auto kLockStep = std::chrono::milliseconds(25);

void reportFailure(const QString& what) {
    std::fprintf(stderr, "Tovren: %s\n", what.toLocal8Bit().constData());
    std::fflush(stderr);
}

void printLine(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// A copy of the program already runs: bring its window up, or tell its state.
int askTheRunningCopy(bool status) {
    const QString name = platform::instanceSocketName();
    if (name.isEmpty()) {
        reportFailure(
            QStringLiteral("the per-user folder for the lock and the socket is not "
                           "safe to use (another user's, or a link)"));
        return status ? kStatusUnknown : 1;
    }
    const InstanceReply reply = askRunningInstance(name, status ? "status" : "show", kAskTimeoutMs);
    if (reply.kind == InstanceReply::Kind::NotOwn) {
        reportFailure(name + QStringLiteral(" is not this user's socket; it is not used"));
        return status ? kStatusUnknown : 1;
    }
    if (status) {
        if (reply.kind != InstanceReply::Kind::Answered) {
            printLine("Tovren is running but does not answer");
            return kStatusUnknown;
        }
        printLine(reply.line);
        return 0;
    }
    if (reply.kind != InstanceReply::Kind::Answered)
        reportFailure(QStringLiteral("already running, but the running copy did not answer"));
    // The running copy keeps the program; this one ends as a second copy always has.
    return 1;
}

// The single-instance lock. A start that finds it held while no copy listens waits a moment for
// it: the holder may be a `--status` query, which holds it just long enough to say "not
// running", or a copy on its way out. Without the wait, such a start ended as a second copy.
std::unique_ptr<platform::SingleInstanceGuard> takeTheLock(bool statusQuery) {
    auto guard = platform::acquireSingleInstanceGuard();
    const QString socket = platform::instanceSocketName();
    for (auto waited = std::chrono::milliseconds(0);
         !guard && !statusQuery && waited < kLockWait && !socket.isEmpty() &&
         !platform::isOwnInstanceSocket(socket);
         waited += kLockStep) {
        std::this_thread::sleep_for(kLockStep);
        guard = platform::acquireSingleInstanceGuard();
    }
    return guard;
}

// As the user started it ("tovren" through the installed link), for the usage lines.
std::string programName(int argc, char** argv) {
    const std::string path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    return name.empty() ? std::string("Tovren") : name;
}

}  // namespace

int runTovren(int argc, char** argv) {
    platform::ProcessSetup process;
    // Taken before Qt sees the command line, which it would strip of its own options.
    std::vector<std::string> arguments = platform::programArguments(argc, argv);
    const commandline::Parsed commandLine = commandline::parse(arguments);
    if (const auto code = commandline::answerOnTerminal(commandLine, programName(argc, argv)))
        return *code;
    const bool statusQuery = commandLine.request == commandline::Request::Status;

    const auto guard = takeTheLock(statusQuery);
    if (!guard) {
        QCoreApplication app(argc, argv);
        return askTheRunningCopy(statusQuery);
    }
    if (statusQuery) {
        printLine("Tovren is not running");
        return kStatusNotRunning;
    }
    // From here a SIGTERM, SIGINT or SIGHUP ends the program in order instead of killing it; one
    // that comes while it starts waits for the event loop.
    platform::EndRequests endRequests;

    // The embedded web page (Qt WebEngine) shares the window's graphics context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovren"));
    // The installed menu entry's name: desktops match the window to it (icon, grouping).
    QGuiApplication::setDesktopFileName(QStringLiteral("net.brisko.tovren"));
    // Closing the window hides it or ends the program through WindowHiding, never by itself.
    QApplication::setQuitOnLastWindowClosed(false);

    const std::vector<std::string> hostArguments = arguments;
    auto project = viewhost::ProjectDescription::forProgramFolder(
        QCoreApplication::applicationDirPath(), std::move(arguments));
    // Beside the program, not in the current folder: a program started from elsewhere keeps
    // its icons.
    const QString iconFolder = QDir(project.assetsPath).filePath(QStringLiteral("assets/icon"));

    ViewHostWindow window(std::move(project), &QSystemTrayIcon::isSystemTrayAvailable);
    if (!window.create()) {
        reportFailure(window.errorString());
        return 1;
    }
    QQuickView& view = window.window();

    // A child of the application, so that tools inside the process can find it by name.
    TrayIcon tray(iconFolder, &app);
    tray.setWindow(&view);
    QApplication::setWindowIcon(tray.idleIcon());
    tray.show();

    // The bridge channel's handler, before the module runs. Its workers (core starts, the status
    // reporter) may outlive this function at exit, so it lives as long as the process.
    auto* wiring = new BridgeWiring(window.messenger(), tray, hostArguments);

    // Every way out ("Exit", a close with no tray to come back from, the module destroying the
    // window, the system's requests) stops the connection first and lets the module report it
    // off. exit(), not quit(): quit() asks the windows first.
    auto* programEnd = new ProgramEnd(
        window.messenger(),
        {[wiring] { wiring->stopForExit(); }, [](int code) { QCoreApplication::exit(code); }},
        viewhost::lifecycle::kEndingWaitMs, &app);
    const auto endProgram = [programEnd](const QString& reason) {
        return [programEnd, reason] { programEnd->request(reason); };
    };
    QObject::connect(&tray, &TrayIcon::exitRequested, &app, endProgram(QStringLiteral("exit")));
    QObject::connect(&window, &ViewHostWindow::destroyRequested, &app,
                     endProgram(QStringLiteral("destroy")));
    endRequests.watch(programEnd, [programEnd](const QString& reason) {
        std::fprintf(stderr, "Tovren: %s, ending\n", qPrintable(reason));
        std::fflush(stderr);
        programEnd->request(reason);
    });

    WindowHiding& hiding = window.hiding();
    QObject::connect(&hiding, &WindowHiding::quitRequested, &app,
                     endProgram(QStringLiteral("close")));
    QObject::connect(&hiding, &WindowHiding::hidingToTray, &tray, &TrayIcon::ensureShown);
    QObject::connect(&hiding, &WindowHiding::firstHiddenToTray, &tray, [&tray, &view] {
        // In the language the module shows; the system's until it has said.
        QString language = view.engine()->uiLanguage();
        if (language.isEmpty())
            language = QLocale::system().name();
        tray.showNotice(trayNoticeText(language));
    });

    if (!window.runModule()) {
        reportFailure(window.errorString());
        return 1;
    }

    // A second launch asks this copy to show its window, or for its state.
    InstanceServer server(
        {[&tray] { tray.restoreWindow(); }, [wiring] { return wiring->statusLine(); }});
    if (!server.listen(platform::instanceSocketName()))
        reportFailure(QStringLiteral("a second launch cannot reach this copy: ") +
                      server.errorString());
    const int code = app.exec();
    // The module may end the loop by itself (the menu's exit, which asks IsRunning, false while
    // a core still starts): whatever it left is stopped in order here. After every other end
    // there is nothing left to stop.
    wiring->stopForExit();
    return code;
}

#include "tovren_host.h"

#include <QApplication>
#include <QDir>
#include <QQuickView>
#include <cstdio>

#include "bridge_wiring.h"
#include "platform/platform.h"
#include "tray_icon.h"
#include "view_host_window.h"

namespace {

void reportFailure(const QString& what) {
    std::fprintf(stderr, "Tovren: %s\n", what.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

int runTovren(int argc, char** argv) {
    platform::ProcessSetup process;
    // Taken before Qt sees the command line, which it would strip of its own options.
    std::vector<std::string> arguments = platform::programArguments(argc, argv);

    // A second copy ends at once, showing nothing.
    const auto guard = platform::acquireSingleInstanceGuard();
    if (!guard)
        return 1;

    // The embedded web page (Qt WebEngine) shares the window's graphics context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovren"));
    // The window hides instead of closing; the program ends through "Exit" only.
    QApplication::setQuitOnLastWindowClosed(false);

    const std::vector<std::string> hostArguments = arguments;
    auto project = viewhost::ProjectDescription::forProgramFolder(
        QCoreApplication::applicationDirPath(), std::move(arguments));
    // Beside the program, not in the current folder: a program started from elsewhere keeps
    // its icons.
    const QString iconFolder = QDir(project.assetsPath).filePath(QStringLiteral("assets/icon"));

    ViewHostWindow window(std::move(project));
    if (!window.create()) {
        reportFailure(window.errorString());
        return 1;
    }

    // A child of the application, so that tools inside the process can find it by name.
    TrayIcon tray(iconFolder, &app);
    tray.setWindow(&window.window());
    QApplication::setWindowIcon(tray.idleIcon());
    // exit(), not quit(): quit() asks the windows first, and this one refuses to close.
    QObject::connect(&tray, &TrayIcon::exitRequested, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&window, &ViewHostWindow::destroyRequested, &app,
                     [] { QCoreApplication::exit(0); });
    tray.show();

    // The bridge channel's handler, before the module runs. Its workers (core starts, the status
    // reporter) may outlive this function at exit, so it lives as long as the process.
    new BridgeWiring(window.messenger(), tray, hostArguments);

    if (!window.runModule()) {
        reportFailure(window.errorString());
        return 1;
    }
    return app.exec();
}

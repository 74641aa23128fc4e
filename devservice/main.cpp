// tovren-devservice: a local stand-in of the Tovren subscription service.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "dev_service.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// SIGINT and SIGTERM end the event loop, so the exit servers are stopped on the way out.
void quitOnSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tovren-devservice"));

    QString error, help;
    const std::optional<Options> options = parseOptions(app.arguments(), &error, &help);
    if (!options) {
        if (!help.isEmpty()) {
            std::fputs(help.toLocal8Bit().constData(), stdout);
            return 0;
        }
        std::fprintf(stderr, "tovren-devservice: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    quitOnSignals(app);

    DevService service(*options);
    if (!service.start(&error)) {
        std::fprintf(stderr, "tovren-devservice: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    // The first line of output is the base address; scripts and tests read it.
    std::printf("%s\n", service.baseUrl().toUtf8().constData());
    std::fflush(stdout);
    for (const ExitServerInfo& e : service.exitServers())
        std::fprintf(stderr, "exit server: vmess on 127.0.0.1:%u\n", unsigned(e.port));
    return app.exec();
}

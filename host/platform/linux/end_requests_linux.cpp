// SIGTERM, SIGINT and SIGHUP through a self-pipe: the handler only writes the signal's number
// into a non-blocking pipe (write(2) is async-signal-safe), and a socket notifier on the main
// thread reads it. A burst of signals that fills the pipe loses nothing that matters: one byte
// is enough to end the program.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <array>
#include <cerrno>

#include "../platform.h"

namespace platform {

namespace {

constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

// Written once before the handlers are installed, read by them; -1 while none is installed.
volatile sig_atomic_t g_writeEnd = -1;

extern "C" void onEndSignal(int signal) {
    const int saved = errno;
    const int fd = g_writeEnd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

QString signalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return QStringLiteral("SIGTERM");
        case SIGINT:
            return QStringLiteral("SIGINT");
        case SIGHUP:
            return QStringLiteral("SIGHUP");
        default:
            return QStringLiteral("signal %1").arg(signal);
    }
}

}  // namespace

struct EndRequests::State {
    int pipe[2] = {-1, -1};
    std::array<struct sigaction, kSignals.size()> previous{};
    bool installed = false;
    // A child of the watching context: it goes with the application, before this object.
    QPointer<QSocketNotifier> notifier;
};

EndRequests::EndRequests() : m_state(std::make_unique<State>()) {
    if (::pipe2(m_state->pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;  // the signals keep their default action: the program still ends on them
    g_writeEnd = m_state->pipe[1];
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &m_state->previous[i]);
    m_state->installed = true;
}

EndRequests::~EndRequests() {
    if (m_state->installed) {
        for (size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &m_state->previous[i], nullptr);
        g_writeEnd = -1;
    }
    delete m_state->notifier.get();
    for (int fd : m_state->pipe)
        if (fd >= 0)
            ::close(fd);
}

void EndRequests::watch(QObject* context, std::function<void(const QString&)> onRequest) {
    if (!m_state->installed || m_state->notifier)
        return;
    const int readEnd = m_state->pipe[0];
    m_state->notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, context);
    QObject::connect(m_state->notifier, &QSocketNotifier::activated, context,
                     [readEnd, onRequest = std::move(onRequest)] {
                         unsigned char bytes[64];
                         ssize_t n = 0;
                         while ((n = ::read(readEnd, bytes, sizeof bytes)) > 0)
                             for (ssize_t i = 0; i < n; ++i)
                                 onRequest(signalName(bytes[i]));
                     });
}

}  // namespace platform

// Built on Windows only (see host/CMakeLists.txt), with Qt for Windows.
//
// Windows has no SIGTERM for a GUI program. Its requests to end are:
// - console control events (Ctrl+C, Ctrl+Break, the console window closing, log-off, shut-down)
//   when the program has a console. They arrive on a thread of their own; for the last three the
//   system ends the process when the handler returns, so the handler waits while the main thread
//   winds down (the main thread's exit ends the process, handler thread included);
// - WM_QUERYENDSESSION / WM_ENDSESSION at log-off and shut-down, to every top-level window. The
//   first is answered "yes" at once; after the second returns the process may be ended at any
//   moment, so the end runs inside it, in a local event loop that QCoreApplication::exit() ends.

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <mutex>
#include <vector>

#include "../platform.h"
#include "lifecycle_channel.h"

namespace platform {

namespace {

// Longer than the host's wait for the module, so the main thread's exit comes first.
constexpr int kHoldMs = viewhost::lifecycle::kEndingWaitMs + 3000;

std::mutex g_mutex;
QPointer<QObject> g_context;                      // under g_mutex
std::function<void(const QString&)> g_onRequest;  // under g_mutex
std::vector<QString> g_early;                     // requests before watch, under g_mutex

// From any thread: the request runs on the main thread, in the receiver's context.
void deliver(const QString& reason) {
    std::lock_guard lock(g_mutex);
    if (!g_context) {
        g_early.push_back(reason);
        return;
    }
    QMetaObject::invokeMethod(
        g_context.data(), [onRequest = g_onRequest, reason] { onRequest(reason); },
        Qt::QueuedConnection);
}

BOOL WINAPI onConsoleControl(DWORD type) {
    deliver(QStringLiteral("console"));
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)
        return TRUE;
    Sleep(kHoldMs);
    return TRUE;
}

class SessionEndFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
        if (type != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_QUERYENDSESSION) {
            *result = TRUE;
            return true;
        }
        if (msg->message == WM_ENDSESSION && msg->wParam && !m_inside) {
            m_inside = true;
            deliver(QStringLiteral("session end"));
            QEventLoop loop;
            QTimer::singleShot(kHoldMs, &loop, &QEventLoop::quit);
            loop.exec();
            *result = 0;
            return true;
        }
        return false;
    }

private:
    bool m_inside = false;
};

}  // namespace

struct EndRequests::State {
    SessionEndFilter filter;
    bool filterInstalled = false;
};

EndRequests::EndRequests() : m_state(std::make_unique<State>()) {
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

EndRequests::~EndRequests() {
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    if (m_state->filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(&m_state->filter);
    std::lock_guard lock(g_mutex);
    g_context.clear();
    g_onRequest = nullptr;
}

void EndRequests::watch(QObject* context, std::function<void(const QString&)> onRequest) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installNativeEventFilter(&m_state->filter);
        m_state->filterInstalled = true;
    }
    std::vector<QString> early;
    {
        std::lock_guard lock(g_mutex);
        g_context = context;
        g_onRequest = std::move(onRequest);
        early.swap(g_early);
    }
    for (const QString& reason : early)
        deliver(reason);
}

}  // namespace platform

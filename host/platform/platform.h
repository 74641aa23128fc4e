#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "single_instance.h"

class QObject;
class QWindow;

// What the host does differently on each operating system. platform/linux is built on Linux,
// platform/windows on Windows; each defines every function declared here.
namespace platform {

// Where the running copy listens for a second launch (a QLocalServer name: on Linux the socket
// beside the lock in the user's private folder); empty when there is no safe place for it.
QString instanceSocketName();

// Whether `name` may be taken for the running copy's socket: on Linux a socket owned by this
// user. Checked before connecting to it and before a stale one is removed; a socket or file
// of someone else's is neither trusted nor touched.
bool isOwnInstanceSocket(const QString& name);

// Set-up of the process before anything else runs (console, COM), undone when it goes.
class ProcessSetup {
public:
    ProcessSetup();
    ~ProcessSetup();
    ProcessSetup(const ProcessSetup&) = delete;
    ProcessSetup& operator=(const ProcessSetup&) = delete;
};

// The command-line arguments after the program name, as UTF-8. An argument that is not valid
// text becomes an empty string and keeps its place.
std::vector<std::string> programArguments(int argc, char** argv);

// The system's requests to end the program: on Linux SIGTERM, SIGINT and SIGHUP; on Windows the
// console's control events (Ctrl+C, Ctrl+Break, the console closing, log-off, shut-down) and the
// session's end (WM_QUERYENDSESSION / WM_ENDSESSION). Make one early: from then on a request no
// longer kills the process but waits until `watch` hands it to the main thread. Every request is
// passed on, a second one too; the receiver decides what a repeat means.
class EndRequests {
public:
    EndRequests();
    ~EndRequests();
    EndRequests(const EndRequests&) = delete;
    EndRequests& operator=(const EndRequests&) = delete;

    // `onRequest` runs on the main thread, within `context`'s life, with the request's name
    // ("SIGTERM", "SIGINT", "SIGHUP", "console", "session end").
    void watch(QObject* context, std::function<void(const QString& reason)> onRequest);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Keeps the window's title bar in the system's light or dark application theme, now and when the
// user changes it. Nothing to do where the window manager draws the title bar by itself.
void followTitleBarTheme(QWindow& window);

}  // namespace platform

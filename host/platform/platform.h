#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "single_instance.h"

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

// Keeps the window's title bar in the system's light or dark application theme, now and when the
// user changes it. Nothing to do where the window manager draws the title bar by itself.
void followTitleBarTheme(QWindow& window);

}  // namespace platform

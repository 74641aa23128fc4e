#pragma once

#include <memory>
#include <string>
#include <vector>

class QWindow;

// What the host does differently on each operating system. platform/linux is built on Linux,
// platform/windows on Windows; each defines every function declared here.
namespace platform {

// Held for the life of the process. The system releases it when the process ends, however it
// ends, so a crashed copy never blocks the next start.
class SingleInstanceGuard {
public:
    virtual ~SingleInstanceGuard() = default;
};

// The machine-wide guard, or nullptr when another copy of the program holds it.
std::unique_ptr<SingleInstanceGuard> acquireSingleInstanceGuard();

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

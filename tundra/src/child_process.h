#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tundra {

// One child program, run without a shell, with exactly the environment it is given. Its standard
// input receives a given text and is then closed (or, when asked, stays open for more); its
// standard output and error are collected into a bounded tail (output_tail.h) for error texts. The
// child ends when the library's process ends, however that ends. How each system does this is in
// its implementation: child_process.cpp (Linux: fork/exec, a lifeline pipe and tundra-keeper) and
// windows/child_process_windows.cpp (CreateProcessW in a job object that kills on close).
class ChildProcess {
public:
    struct Request {
        std::string program;  // absolute path
        std::vector<std::string> args;
        std::string input;
        // Linux: standard input stays open after `input` for sendInput (commands to the child).
        bool keepInputOpen = false;
        std::vector<std::string> environment;  // "NAME=value", the child's whole environment
        // Linux: the lifeline's read end goes to the child as descriptor 4, named by the
        // environment setting TUNDRA_LIFELINE_FD.
        bool passLifeline = false;
        // Linux: what the keeper allows between SIGTERM and SIGKILL once this process is gone.
        std::chrono::milliseconds keeperGrace{2000};
        // Linux: the keeper program; no child starts without one (keeperProgram()).
        std::string keeper;
    };

    // Ends what a crashed earlier host left running, giving each `grace` between SIGTERM and
    // SIGKILL (Linux: recorded children whose keepers are gone too; nothing to do on Windows).
    static void endLeftovers(std::chrono::milliseconds grace);

    // Starts the program. Gives nullptr and a readable *error when it could not be run.
    static std::shared_ptr<ChildProcess> spawn(const Request& request, std::string* error);

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Ends the child (as terminate()) if it still runs.
    virtual ~ChildProcess() = default;

    virtual bool running() const = 0;
    // True when the child has ended within the timeout.
    virtual bool waitForExit(std::chrono::milliseconds timeout) const = 0;

    // Marks the child as no longer wanted and asks it to end; does not wait.
    virtual void requestStop() = 0;
    virtual bool stopRequested() const = 0;

    // Asks the child to end, forces it after `grace`, and returns once it has ended and its
    // output is drained.
    virtual void terminate(std::chrono::milliseconds grace) = 0;

    // "exit code N" or "killed by signal N", once ended.
    virtual std::string exitDescription() const = 0;
    virtual std::vector<std::string> outputLines() const = 0;

    // Writes more to a standard input that was kept open; false when it could not be written
    // (not kept open, or the child is gone).
    virtual bool sendInput(const std::string&) { return false; }
};

}  // namespace tundra

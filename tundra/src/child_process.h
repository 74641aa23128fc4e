#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output_tail.h"

namespace tundra {

// One child program, run without a shell. Its standard input receives a given text and is then
// closed; its standard output and error go to one pipe that a monitor thread drains into a
// bounded tail. The monitor also reaps the child the moment it ends, so no zombie is left.
//
// The child is forked from one long-lived thread of the library: the kill-on-parent-death signal
// follows the thread that forked, and callers arrive on short-lived worker threads.
class ChildProcess {
public:
    struct Request {
        std::string program;  // absolute path
        std::vector<std::string> args;
        std::string input;
    };

    // Starts the program. Gives nullptr and a readable *error when it could not be run.
    static std::shared_ptr<ChildProcess> spawn(const Request& request, std::string* error);

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Ends the child (as terminate()) if it still runs.
    ~ChildProcess();

    pid_t pid() const { return m_pid; }
    bool running() const { return !m_exited.load(); }
    // True when the child has ended within the timeout.
    bool waitForExit(std::chrono::milliseconds timeout) const;

    // Marks the child as no longer wanted and asks it to end; does not wait.
    void requestStop();
    bool stopRequested() const { return m_stopRequested.load(); }

    // SIGTERM, then SIGKILL when it is still alive after `grace`; returns once the child is
    // reaped and its output drained.
    void terminate(std::chrono::milliseconds grace);

    // "exit code N" or "killed by signal N", once ended.
    std::string exitDescription() const;
    std::vector<std::string> outputLines() const { return m_tail.lines(); }

private:
    ChildProcess() = default;
    void writeInput(const std::string& input);
    void monitor();
    void reap();
    void drainOutput();
    void sendSignal(int signal);
    void joinMonitor();

    pid_t m_pid = -1;
    int m_pidfd = -1;  // -1 where the kernel has no process descriptors
    int m_stdinFd = -1;
    int m_outputFd = -1;

    mutable std::mutex m_mutex;  // reaping and signalling exclude each other (pid reuse)
    mutable std::condition_variable m_ended;
    std::atomic<bool> m_exited{false};
    std::atomic<bool> m_stopRequested{false};
    int m_status = 0;
    bool m_statusKnown = false;

    OutputTail m_tail;
    std::mutex m_joinMutex;
    std::thread m_monitor;
};

}  // namespace tundra

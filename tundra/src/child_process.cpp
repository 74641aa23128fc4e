// Linux children: forked on the library's fork thread, reaped by a monitor thread through a
// pidfd, and kept from outliving this process by a lifeline pipe that tundra-keeper watches.
//
// The child gets the kill-on-parent-death signal too, which the kernel drops for programs with
// file capabilities or set-id bits; it is forked from one long-lived thread of the library
// because that signal follows the thread that forked, and callers arrive on short-lived worker
// threads. A detached keeper (tundra-keeper, beside the library) watches the read end of a pipe
// whose write end only this process holds and ends the child with SIGTERM, then SIGKILL, when the
// pipe closes, that is when this process is gone however it ended. A child that can clean up
// after itself may get the read end too (TUNDRA_LIFELINE_FD).

#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "child_records.h"
#include "fork_thread.h"
#include "output_tail.h"
#include "pidfd.h"

namespace tundra {

namespace {

using Clock = std::chrono::steady_clock;

// A child that does not take its configuration within this time is not waited for further.
constexpr auto kInputTimeout = std::chrono::seconds(5);
// What is read from the pipe after the child ended (a grandchild may still hold it open).
constexpr size_t kFinalDrainLimit = 1 << 20;
// Our descriptors stay at or above this number, clear of the ones the children set up (0..4).
constexpr int kFirstHighFd = 10;
// Where a child that takes the lifeline finds its read end.
constexpr int kChildLifelineFd = 4;

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Moves a descriptor out of 0..9: a host that closed its standard streams may have freed 0..2,
// and the children's dup2 onto 0..4 must not overwrite one another.
bool moveHigh(int& fd) {
    if (fd >= kFirstHighFd)
        return true;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstHighFd);
    ::close(fd);
    fd = moved;
    return fd >= 0;
}

bool makePipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    if (moveHigh(fds[0]) && moveHigh(fds[1]))
        return true;
    closeFd(fds[0]);
    closeFd(fds[1]);
    return false;
}

void setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

pid_t forkNoHandlers() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // No atfork handlers: the host's libraries may take locks in theirs.
    return ::_Fork();
#else
    return ::fork();
#endif
}

// The exec call's arguments, built before the fork: between fork and exec only async-signal-safe
// calls are allowed (no allocation, no locks).
struct ExecArgs {
    explicit ExecArgs(std::vector<std::string> strings) : m_strings(std::move(strings)) {
        for (std::string& s : m_strings)
            m_pointers.push_back(s.data());
        m_pointers.push_back(nullptr);
    }
    char* const* get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

struct ChildSetup {
    const char* path;
    char* const* argv;
    char* const* envp;
    int stdinRead;
    int outputWrite;
    int errorWrite;
    int lifelineRead;  // handed on as kChildLifelineFd, or -1
    pid_t parent;
    int maxFd;
    struct sigaction defaultAction;
    sigset_t emptyMask;
};

struct KeeperSetup {
    const char* path;
    char* const* argv;
    char* const* envp;
    int lifelineRead;
    int childPidfd;
    int errorWrite;
    int maxFd;
    struct sigaction defaultAction;
    sigset_t emptyMask;
};

[[noreturn]] void childFail(int fd) {
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(fd, &error, sizeof error);
    ::_exit(127);
}

void closeFrom(int first, int maxFd) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0u) == 0)
        return;
#endif
    for (int fd = first; fd < maxFd; ++fd)
        ::close(fd);
}

// Ignored signals and the blocked mask survive exec; a new program starts with a clean slate.
void resetSignals(const struct sigaction& defaultAction, const sigset_t& emptyMask) {
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &defaultAction, nullptr);
    ::sigprocmask(SIG_SETMASK, &emptyMask, nullptr);
}

[[noreturn]] void childMain(const ChildSetup& s) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != s.parent)  // the host died before the line above took effect
        ::_exit(127);
    resetSignals(s.defaultAction, s.emptyMask);
    if (::dup2(s.stdinRead, 0) < 0 || ::dup2(s.outputWrite, 1) < 0 || ::dup2(s.outputWrite, 2) < 0)
        childFail(s.errorWrite);
    if (::dup3(s.errorWrite, 3, O_CLOEXEC) < 0)
        childFail(s.errorWrite);
    int firstClosed = 4;
    if (s.lifelineRead >= 0) {
        if (::dup2(s.lifelineRead, kChildLifelineFd) < 0)
            childFail(3);
        firstClosed = kChildLifelineFd + 1;
    }
    closeFrom(firstClosed, s.maxFd);
    ::execve(s.path, s.argv, s.envp);
    childFail(3);
}

// Runs in a grandchild of the host that its parent leaves at once, so the keeper belongs to no
// process of the host's and outlives it. In a session of its own, a terminal's Ctrl+C for the
// host does not reach it.
[[noreturn]] void keeperMain(const KeeperSetup& s) {
    ::setsid();
    resetSignals(s.defaultAction, s.emptyMask);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0 || ::dup2(s.lifelineRead, 0) < 0 || ::dup2(devNull, 1) < 0 ||
        ::dup2(devNull, 2) < 0 || ::dup2(s.childPidfd, 3) < 0 ||
        ::dup3(s.errorWrite, 4, O_CLOEXEC) < 0)
        childFail(s.errorWrite);
    closeFrom(5, s.maxFd);
    ::execve(s.path, s.argv, s.envp);
    childFail(4);
}

// Waits for the exec status pipe: end-of-file once the exec succeeded (the descriptor is
// close-on-exec), else the errno of the failure. Gives 0 for success.
int execStatus(int fd) {
    int error = 0;
    ssize_t got;
    do {
        got = ::read(fd, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof error) ? (error != 0 ? error : EIO) : 0;
}

void waitReaped(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The monitor thread drains the merged output into the tail and reaps the child the moment it
// ends, so no zombie is left.
class PosixChild final : public ChildProcess {
public:
    PosixChild(pid_t pid, int pidfd, int stdinFd, int outputFd, int lifelineFd)
        : m_pid(pid),
          m_pidfd(pidfd),
          m_stdinFd(stdinFd),
          m_outputFd(outputFd),
          m_lifelineFd(lifelineFd) {}
    ~PosixChild() override;

    bool running() const override { return !m_exited.load(); }
    bool waitForExit(std::chrono::milliseconds timeout) const override;
    void requestStop() override;
    bool stopRequested() const override { return m_stopRequested.load(); }
    // SIGTERM, then SIGKILL when it is still alive after `grace`.
    void terminate(std::chrono::milliseconds grace) override;
    std::string exitDescription() const override;
    std::vector<std::string> outputLines() const override { return m_tail.lines(); }

    void startMonitor() {
        m_monitor = std::thread([this] { monitor(); });
    }
    void markEnded() { m_exited = true; }
    // Writes `input` within a bounded time; closes standard input after it unless `keepOpen`.
    bool writeInput(const std::string& input, bool keepOpen = false);
    bool sendInput(const std::string& input) override { return writeInput(input, true); }

private:
    void monitor();
    void reap();
    void drainOutput();
    void sendSignal(int signal);
    void joinMonitor();

    pid_t m_pid = -1;
    int m_pidfd = -1;  // readable once the child has ended
    int m_stdinFd = -1;
    int m_outputFd = -1;
    int m_lifelineFd = -1;  // write end; closed once the child is reaped

    mutable std::mutex m_mutex;  // reaping and signalling exclude each other (pid reuse)
    mutable std::condition_variable m_ended;
    std::atomic<bool> m_exited{false};
    std::atomic<bool> m_stopRequested{false};
    int m_status = 0;
    bool m_statusKnown = false;
    std::mutex m_inputMutex;  // one writer at a time on standard input

    OutputTail m_tail;
    std::mutex m_joinMutex;
    std::thread m_monitor;
};

}  // namespace

void ChildProcess::endLeftovers(std::chrono::milliseconds grace) {
    tundra::endLeftovers(recordsFolder(), grace);
}

std::shared_ptr<ChildProcess> ChildProcess::spawn(const Request& request, std::string* error) {
    if (request.keeper.empty() || ::access(request.keeper.c_str(), X_OK) != 0) {
        *error = "Cannot start " + request.program + ": the process keeper " +
                 (request.keeper.empty() ? std::string("tundra-keeper") : request.keeper) +
                 " is missing";
        return nullptr;
    }
    std::vector<std::string> argStrings{request.program};
    argStrings.insert(argStrings.end(), request.args.begin(), request.args.end());
    ExecArgs argv(std::move(argStrings));
    std::vector<std::string> envStrings = request.environment;
    if (request.passLifeline)
        envStrings.push_back("TUNDRA_LIFELINE_FD=" + std::to_string(kChildLifelineFd));
    ExecArgs envp(std::move(envStrings));
    ExecArgs keeperArgv({request.keeper, std::to_string(request.keeperGrace.count())});
    ExecArgs keeperEnvp({});

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int lifeline[2] = {-1, -1};
    int keeperErr[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* p : {in, out, err, lifeline, keeperErr}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
    };
    if (!makePipe(in) || !makePipe(out) || !makePipe(err) || !makePipe(lifeline) ||
        !makePipe(keeperErr)) {
        *error = std::string("Cannot create pipes: ") + std::strerror(errno);
        closeAll();
        return nullptr;
    }

    const long openMax = ::sysconf(_SC_OPEN_MAX);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);

    ChildSetup setup{};
    setup.path = request.program.c_str();
    setup.argv = argv.get();
    setup.envp = envp.get();
    setup.stdinRead = in[0];
    setup.outputWrite = out[1];
    setup.errorWrite = err[1];
    setup.lifelineRead = request.passLifeline ? lifeline[0] : -1;
    setup.parent = ::getpid();
    setup.maxFd = static_cast<int>(std::clamp(openMax, 1024L, 65536L));
    setup.defaultAction = defaultAction;
    setup.emptyMask = emptyMask;

    pid_t pid = -1;
    int forkError = 0;
    try {
        runOnForkThread([&] {
            pid = forkNoHandlers();
            if (pid == 0)
                childMain(setup);
            forkError = errno;
        });
    } catch (const std::exception& e) {
        *error = std::string("Cannot start the process thread: ") + e.what();
        closeAll();
        return nullptr;
    }
    if (pid < 0) {
        *error = std::string("Cannot start ") + request.program + ": " + std::strerror(forkError);
        closeAll();
        return nullptr;
    }
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);
    if (const int execError = execStatus(err[0]); execError != 0) {
        waitReaped(pid);
        *error = "Cannot run " + request.program + ": " + std::strerror(execError);
        closeAll();
        return nullptr;
    }
    closeFd(err[0]);

    // From here on a failure must take the running child down again.
    auto abandon = [&](const std::string& text) {
        ::kill(pid, SIGKILL);  // not reaped yet, so the pid is still ours
        waitReaped(pid);
        ChildRecords::instance().remove(pid);
        *error = text;
        closeAll();
        return nullptr;
    };
    int pidfd = openPidfd(pid);
    if (pidfd < 0 || !moveHigh(pidfd)) {
        return abandon("Cannot watch " + request.program +
                       ": process descriptors are not available (" + std::strerror(errno) + ")");
    }
    ChildRecords::instance().add(pid);

    KeeperSetup keeper{};
    keeper.path = request.keeper.c_str();
    keeper.argv = keeperArgv.get();
    keeper.envp = keeperEnvp.get();
    keeper.lifelineRead = lifeline[0];
    keeper.childPidfd = pidfd;
    keeper.errorWrite = keeperErr[1];
    keeper.maxFd = setup.maxFd;
    keeper.defaultAction = defaultAction;
    keeper.emptyMask = emptyMask;
    pid_t middle = -1;
    try {
        runOnForkThread([&] {
            middle = forkNoHandlers();
            if (middle == 0) {
                const pid_t grandchild = forkNoHandlers();
                if (grandchild == 0)
                    keeperMain(keeper);
                if (grandchild < 0)
                    childFail(keeper.errorWrite);
                ::_exit(0);
            }
            forkError = errno;
        });
    } catch (const std::exception& e) {
        ::close(pidfd);
        return abandon(std::string("Cannot start the process thread: ") + e.what());
    }
    if (middle < 0) {
        ::close(pidfd);
        return abandon("Cannot start the process keeper: " + std::string(std::strerror(forkError)));
    }
    closeFd(lifeline[0]);
    closeFd(keeperErr[1]);
    const int keeperError = execStatus(keeperErr[0]);
    waitReaped(middle);
    if (keeperError != 0) {
        ::close(pidfd);
        return abandon("Cannot run the process keeper " + request.keeper + ": " +
                       std::strerror(keeperError));
    }
    closeFd(keeperErr[0]);

    setNonBlocking(in[1]);
    setNonBlocking(out[0]);
    auto child = std::make_shared<PosixChild>(pid, pidfd, in[1], out[0], lifeline[1]);
    in[1] = out[0] = lifeline[1] = -1;
    try {
        child->startMonitor();
    } catch (const std::exception& e) {
        // Without a monitor nobody would drain or reap it: end it here.
        ::kill(pid, SIGKILL);
        waitReaped(pid);
        ChildRecords::instance().remove(pid);
        child->markEnded();
        *error = std::string("Cannot start the output reader: ") + e.what();
        return nullptr;
    }
    child->writeInput(request.input, request.keepInputOpen);
    return child;
}

bool PosixChild::writeInput(const std::string& input, bool keepOpen) {
    std::lock_guard inputLock(m_inputMutex);
    if (m_stdinFd < 0)
        return false;
    // A child that died early closes the pipe; the write then fails with EPIPE, and the
    // SIGPIPE it raises must not reach the host. Block it on this thread and take it back.
    sigset_t pipeSet;
    sigset_t oldMask;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
    sigset_t pending;
    sigpending(&pending);
    const bool pipeWasPending = sigismember(&pending, SIGPIPE) == 1;

    bool broken = false;
    size_t offset = 0;
    const auto deadline = Clock::now() + kInputTimeout;
    while (offset < input.size()) {
        const ssize_t n = ::write(m_stdinFd, input.data() + offset,
                                  std::min<size_t>(input.size() - offset, 65536));
        if (n > 0) {
            offset += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{m_stdinFd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
            continue;
        }
        broken = n < 0 && errno == EPIPE;
        break;
    }
    if (broken && !pipeWasPending) {
        const timespec zero{0, 0};
        ::sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    const bool written = offset == input.size();
    if (!keepOpen || !written)
        closeFd(m_stdinFd);
    return written;
}

void PosixChild::monitor() {
    char buffer[16384];
    bool outputOpen = true;
    for (;;) {
        pollfd fds[2] = {{m_pidfd, POLLIN, 0}, {m_outputFd, POLLIN, 0}};
        const int r = ::poll(fds, outputOpen ? 2 : 1, -1);
        if (r < 0) {
            if (errno != EINTR)
                ::usleep(100 * 1000);
            continue;
        }
        if (outputOpen && fds[1].revents != 0) {
            const ssize_t n = ::read(m_outputFd, buffer, sizeof buffer);
            if (n > 0)
                m_tail.append(std::string_view(buffer, static_cast<size_t>(n)));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                outputOpen = false;
        }
        if (fds[0].revents != 0) {
            // Drain first: whoever waits for the end reads the output right after.
            drainOutput();
            reap();
            return;
        }
    }
}

void PosixChild::drainOutput() {
    char buffer[16384];
    size_t total = 0;
    while (total < kFinalDrainLimit) {
        const ssize_t n = ::read(m_outputFd, buffer, sizeof buffer);
        if (n > 0) {
            m_tail.append(std::string_view(buffer, static_cast<size_t>(n)));
            total += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    closeFd(m_outputFd);
}

void PosixChild::reap() {
    // Still a zombie, so no other process can have taken the pid yet.
    ChildRecords::instance().remove(m_pid);
    {
        std::lock_guard lock(m_mutex);
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(m_pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        // ECHILD: the host ignores SIGCHLD and the kernel already reaped it.
        m_statusKnown = r == m_pid;
        m_status = status;
        m_exited = true;
    }
    // The keeper has seen the child end and gone; nothing is left to watch.
    closeFd(m_lifelineFd);
    m_ended.notify_all();
}

void PosixChild::sendSignal(int signal) {
    std::lock_guard lock(m_mutex);
    // Not reaped yet, so the pid still names our child and cannot have been reused.
    if (m_exited)
        return;
    if (!signalPidfd(m_pidfd, signal))
        ::kill(m_pid, signal);
}

bool PosixChild::waitForExit(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, timeout, [&] { return m_exited.load(); });
}

void PosixChild::requestStop() {
    m_stopRequested = true;
    sendSignal(SIGTERM);
}

void PosixChild::terminate(std::chrono::milliseconds grace) {
    sendSignal(SIGTERM);
    if (!waitForExit(grace)) {
        sendSignal(SIGKILL);
        std::unique_lock lock(m_mutex);
        m_ended.wait(lock, [&] { return m_exited.load(); });
    }
    joinMonitor();
}

void PosixChild::joinMonitor() {
    std::lock_guard lock(m_joinMutex);
    if (m_monitor.joinable())
        m_monitor.join();
}

PosixChild::~PosixChild() {
    if (m_monitor.joinable())
        terminate(std::chrono::seconds(2));
    closeFd(m_pidfd);
    closeFd(m_stdinFd);
    closeFd(m_outputFd);
    closeFd(m_lifelineFd);
}

std::string PosixChild::exitDescription() const {
    std::lock_guard lock(m_mutex);
    if (!m_exited)
        return "still running";
    if (!m_statusKnown)
        return "exit status unknown";
    if (WIFEXITED(m_status))
        return "exit code " + std::to_string(WEXITSTATUS(m_status));
    if (WIFSIGNALED(m_status))
        return "killed by signal " + std::to_string(WTERMSIG(m_status));
    return "exit status unknown";
}

}  // namespace tundra

#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "fork_thread.h"

extern char** environ;

namespace tundra {

namespace {

using Clock = std::chrono::steady_clock;

// A child that does not take its configuration within this time is not waited for further.
constexpr auto kInputTimeout = std::chrono::seconds(5);
// What is read from the pipe after the child ended (a grandchild may still hold it open).
constexpr size_t kFinalDrainLimit = 1 << 20;

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Keeps our descriptors off 0..2, which a host that closed its standard streams may have freed:
// the child's dup2 onto 0..2 must not overwrite one another.
bool moveAbove2(int& fd) {
    if (fd > 2)
        return true;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    fd = moved;
    return fd >= 0;
}

bool makePipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    if (moveAbove2(fds[0]) && moveAbove2(fds[1]))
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

// Everything the child needs, prepared before the fork: between fork and exec only
// async-signal-safe calls are allowed (no allocation, no locks).
struct ChildSetup {
    const char* path;
    char* const* argv;
    char* const* envp;
    int stdinRead;
    int outputWrite;
    int errorWrite;
    pid_t parent;
    int maxFd;
    struct sigaction defaultAction;
    sigset_t emptyMask;
};

[[noreturn]] void childFail(int fd) {
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(fd, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void childMain(const ChildSetup& s) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != s.parent)  // the host died before the line above took effect
        ::_exit(127);
    // Ignored signals and the blocked mask survive exec; the core starts with a clean slate.
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &s.defaultAction, nullptr);
    ::sigprocmask(SIG_SETMASK, &s.emptyMask, nullptr);
    if (::dup2(s.stdinRead, 0) < 0 || ::dup2(s.outputWrite, 1) < 0 || ::dup2(s.outputWrite, 2) < 0)
        childFail(s.errorWrite);
    int errorFd = s.errorWrite;
    if (errorFd != 3) {
        if (::dup3(errorFd, 3, O_CLOEXEC) < 0)
            childFail(errorFd);
        errorFd = 3;
    }
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 4u, ~0u, 0u) != 0)
#endif
    {
        for (int fd = 4; fd < s.maxFd; ++fd)
            ::close(fd);
    }
    ::execve(s.path, s.argv, s.envp);
    childFail(errorFd);
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

std::shared_ptr<ChildProcess> ChildProcess::spawn(const Request& request, std::string* error) {
    // argv and the environment as the exec call wants them, built before the fork.
    std::vector<std::string> argStrings;
    argStrings.push_back(request.program);
    argStrings.insert(argStrings.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        envStrings.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* p : {in, out, err}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
    };
    if (!makePipe(in) || !makePipe(out) || !makePipe(err)) {
        *error = std::string("Cannot create pipes: ") + std::strerror(errno);
        closeAll();
        return nullptr;
    }

    ChildSetup setup{};
    setup.path = argStrings.front().c_str();
    setup.argv = argv.data();
    setup.envp = envp.data();
    setup.stdinRead = in[0];
    setup.outputWrite = out[1];
    setup.errorWrite = err[1];
    setup.parent = ::getpid();
    const long openMax = ::sysconf(_SC_OPEN_MAX);
    setup.maxFd = static_cast<int>(std::clamp(openMax, 1024L, 65536L));
    setup.defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&setup.defaultAction.sa_mask);
    sigemptyset(&setup.emptyMask);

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

    // The exec error pipe closes on a successful exec; otherwise it carries the errno.
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(err[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    closeFd(err[0]);
    if (got == static_cast<ssize_t>(sizeof execError)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        *error = "Cannot run " + request.program + ": " + std::strerror(execError);
        closeAll();
        return nullptr;
    }

    std::shared_ptr<ChildProcess> child(new ChildProcess);
    child->m_pid = pid;
    child->m_pidfd = openPidfd(pid);
    child->m_stdinFd = in[1];
    child->m_outputFd = out[0];
    in[1] = out[0] = -1;
    setNonBlocking(child->m_stdinFd);
    setNonBlocking(child->m_outputFd);
    try {
        child->m_monitor = std::thread([raw = child.get()] { raw->monitor(); });
    } catch (const std::exception& e) {
        // Without a monitor nobody would drain or reap it: end it here.
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        child->m_exited = true;
        *error = std::string("Cannot start the output reader: ") + e.what();
        return nullptr;
    }
    child->writeInput(request.input);
    return child;
}

void ChildProcess::writeInput(const std::string& input) {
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
    closeFd(m_stdinFd);
}

void ChildProcess::monitor() {
    char buffer[16384];
    bool outputOpen = true;
    for (;;) {
        pollfd fds[2];
        nfds_t count = 0;
        int outputIndex = -1;
        int pidIndex = -1;
        if (outputOpen) {
            outputIndex = static_cast<int>(count);
            fds[count++] = {m_outputFd, POLLIN, 0};
        }
        if (m_pidfd >= 0) {
            pidIndex = static_cast<int>(count);
            fds[count++] = {m_pidfd, POLLIN, 0};
        }
        // Without a process descriptor the end is found by looking every 100 ms.
        const int r = ::poll(fds, count, m_pidfd >= 0 ? -1 : 100);
        if (r < 0 && errno != EINTR)
            ::usleep(100 * 1000);

        if (r > 0 && outputIndex >= 0 && fds[outputIndex].revents != 0) {
            const ssize_t n = ::read(m_outputFd, buffer, sizeof buffer);
            if (n > 0)
                m_tail.append(std::string_view(buffer, static_cast<size_t>(n)));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                outputOpen = false;
        }

        bool ended = false;
        if (pidIndex >= 0) {
            ended = r > 0 && fds[pidIndex].revents != 0;
        } else {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
                ended = info.si_pid == m_pid;
            else
                ended = errno == ECHILD;
        }
        if (ended) {
            // Drain first: whoever waits for the end reads the output right after.
            drainOutput();
            reap();
            return;
        }
    }
}

void ChildProcess::drainOutput() {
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

void ChildProcess::reap() {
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
    m_ended.notify_all();
}

void ChildProcess::sendSignal(int signal) {
    std::lock_guard lock(m_mutex);
    // Not reaped yet, so the pid still names our child and cannot have been reused.
    if (m_exited)
        return;
#ifdef SYS_pidfd_send_signal
    if (m_pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, m_pidfd, signal, nullptr, 0) == 0)
        return;
#endif
    ::kill(m_pid, signal);
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, timeout, [&] { return m_exited.load(); });
}

void ChildProcess::requestStop() {
    m_stopRequested = true;
    sendSignal(SIGTERM);
}

void ChildProcess::terminate(std::chrono::milliseconds grace) {
    sendSignal(SIGTERM);
    if (!waitForExit(grace)) {
        sendSignal(SIGKILL);
        std::unique_lock lock(m_mutex);
        m_ended.wait(lock, [&] { return m_exited.load(); });
    }
    joinMonitor();
}

void ChildProcess::joinMonitor() {
    std::lock_guard lock(m_joinMutex);
    if (m_monitor.joinable())
        m_monitor.join();
}

ChildProcess::~ChildProcess() {
    if (m_monitor.joinable())
        terminate(std::chrono::seconds(2));
    closeFd(m_pidfd);
    closeFd(m_stdinFd);
    closeFd(m_outputFd);
}

std::string ChildProcess::exitDescription() const {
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

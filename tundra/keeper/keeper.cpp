// tundra-keeper: ends one child of libtundra once the process that loaded the library is gone.
//
// The library starts it beside each child, detached, with
//   descriptor 0  the read end of the child's lifeline pipe; only the library's process holds
//                 the write end, so the pipe reaches its end when that process ends, also when
//                 it is killed outright;
//   descriptor 3  a process descriptor (pidfd) of the child;
//   argument 1    the grace in milliseconds between SIGTERM and SIGKILL.
// The kill-on-parent-death signal alone does not do this job: the kernel drops it when a child
// runs a program with file capabilities or set-id bits, which is how the tunnel engine runs.
// The keeper ends as soon as the child ends.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "../src/pidfd.h"

namespace {

constexpr int kLifeline = 0;
constexpr int kChild = 3;

void signalChild(int signal) {
    tundra::signalPidfd(kChild, signal);
}

// True once the child has ended, waiting at most `timeoutMs` (-1: no limit).
bool childEnded(int timeoutMs) {
    for (;;) {
        pollfd p{kChild, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        return r != 0;  // an error counts as ended: there is nothing left to watch
    }
}

}  // namespace

int main(int argc, char** argv) {
    int graceMs = 2000;
    if (argc > 1) {
        char* end = nullptr;
        const long value = std::strtol(argv[1], &end, 10);
        if (end != argv[1] && *end == '\0' && value >= 0 && value <= 600000)
            graceMs = static_cast<int>(value);
    }
    for (;;) {
        pollfd fds[2] = {{kLifeline, POLLIN, 0}, {kChild, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0)
            return 0;
        if (fds[0].revents != 0) {
            char buffer[64];
            const ssize_t n = ::read(kLifeline, buffer, sizeof buffer);
            if (n > 0 || (n < 0 && errno == EINTR))
                continue;
            break;  // end of the pipe: the library's process is gone
        }
    }
    signalChild(SIGTERM);
    if (!childEnded(graceMs))
        signalChild(SIGKILL);
    return 0;
}

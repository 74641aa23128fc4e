#pragma once

// Process descriptors (Linux 5.3): a pidfd names one process for good, so a signal sent through it
// never reaches another process that took the pid later.

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace tundra {

inline int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

inline bool signalPidfd(int pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
#else
    (void)pidfd;
    (void)signal;
    errno = ENOSYS;
    return false;
#endif
}

}  // namespace tundra

#include "poller.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

namespace tundra::engine {

int64_t nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

Poller::Poller() : m_fd(::epoll_create1(EPOLL_CLOEXEC)) {}

Poller::~Poller() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Poller::add(int fd, uint32_t events, Handler* handler) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = handler;
    return ::epoll_ctl(m_fd, EPOLL_CTL_ADD, fd, &ev) == 0;
}

void Poller::modify(int fd, uint32_t events, Handler* handler) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = handler;
    ::epoll_ctl(m_fd, EPOLL_CTL_MOD, fd, &ev);
}

void Poller::remove(int fd) {
    ::epoll_ctl(m_fd, EPOLL_CTL_DEL, fd, nullptr);
}

int Poller::wait(epoll_event* events, int capacity, int timeoutMs) {
    const int n = ::epoll_wait(m_fd, events, capacity, timeoutMs);
    return n < 0 ? 0 : n;
}

void TunWriter::write(const uint8_t* data, size_t length) {
    ssize_t n;
    do {
        n = ::write(m_fd, data, length);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(length))
        ++m_dropped;
}

}  // namespace tundra::engine

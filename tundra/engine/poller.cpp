/*
 * Registers descriptors with epoll, reads the monotonic clock in milliseconds and writes packets
 * to the device. The handler pointer travels in the event's data and comes back from `wait`, whose
 * caller dispatches it, so a handler must outlive its registration.
 */
#include "poller.h"

#include <sys/uio.h>

#include "virtio_header.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

namespace tundra::engine {

int64_t nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 500000000 ns give 2500.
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
    // A failed wait looks like one without events, so the result can serve directly as a loop
    // bound.
    return n < 0 ? 0 : n;
}

void TunWriter::write(const uint8_t* data, size_t length) {
    static const VirtioHeader kWhole{};
    iovec parts[2] = {{const_cast<VirtioHeader*>(&kWhole), sizeof kWhole},
                      {const_cast<uint8_t*>(data), length}};
    // Without the virtio header the array is entered at its second element. Header and packet go
    // out in one `writev`, because the device takes each write as one packet.
    const iovec* first = m_virtioHeader ? parts : parts + 1;
    const int count = m_virtioHeader ? 2 : 1;
    const size_t total = length + (m_virtioHeader ? sizeof kWhole : 0);
    ssize_t n;
    do {
        n = ::writev(m_fd, first, count);
    } while (n < 0 && errno == EINTR);
    // A short write counts as a drop too; the rest is not sent, since it would arrive as a packet
    // of its own.
    if (n != static_cast<ssize_t>(total))
        ++m_dropped;
}

}  // namespace tundra::engine

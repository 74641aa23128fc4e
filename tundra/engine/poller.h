#pragma once

// A thin epoll wrapper for the engine's one thread, the monotonic clock, and the writer of
// packets to the device.

#include <sys/epoll.h>

#include <cstddef>
#include <cstdint>

namespace tundra::engine {

int64_t nowMs();

class Poller {
public:
    struct Handler {
        virtual void onEvents(uint32_t events) = 0;

    protected:
        ~Handler() = default;
    };

    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    bool valid() const { return m_fd >= 0; }
    bool add(int fd, uint32_t events, Handler* handler);
    void modify(int fd, uint32_t events, Handler* handler);
    void remove(int fd);
    // Waits for events; -1 waits without limit. Returns the count, 0 on time-out or EINTR.
    int wait(epoll_event* events, int capacity, int timeoutMs);

private:
    int m_fd = -1;
};

// Packets leave through here; a packet the device refuses is dropped (TCP sends it again).
class TunWriter {
public:
    // `virtioHeader`: the device expects a struct virtio_net_hdr before each packet (all zero:
    // a whole packet with its checksums done).
    explicit TunWriter(int fd, bool virtioHeader = false)
        : m_fd(fd), m_virtioHeader(virtioHeader) {}
    void write(const uint8_t* data, size_t length);
    uint64_t dropped() const { return m_dropped; }

private:
    int m_fd;
    bool m_virtioHeader;
    uint64_t m_dropped = 0;
};

}  // namespace tundra::engine

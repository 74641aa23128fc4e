// A latency run over 500 servers with one loopback endpoint each, measured three ways:
//  - the whole run, from runPing() to the stored result (wall time);
//  - the sum of raw connect() times for the same endpoints, in the same process;
//  - the longest stall of the UI thread's event loop while the run goes on.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <vector>

#include "connection/latency.h"
#include "connection/ping_config.h"
#include "shell/config_document.h"
#include "shell/preference_store.h"
#include "shell/text_codec.h"

using Json = nlohmann::ordered_json;

namespace {

// Binds to port 0, so the kernel picks a free port, and getsockname reads back which one; `port`
// gets it in host byte order. The caller owns the returned descriptor.
int listenLoopback(uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 64);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// A loopback connect completes once the kernel has queued the connection at the listener, so
// nobody has to accept it meanwhile. The time covers socket() and connect() but not close(), in
// microseconds; -1 means the connect failed.
double rawConnectMicros(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    auto start = std::chrono::steady_clock::now();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    auto end = std::chrono::steady_clock::now();
    ::close(fd);
    return rc == 0 ? std::chrono::duration<double, std::micro>(end - start).count() : -1;
}

void drain(const std::vector<int>& listeners) {
    // Accept and close whatever is queued so the next round starts with empty queues.
    for (int fd : listeners) {
        timeval tv{0, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        int flags = 0;
        (void)flags;
        // main makes the listeners non-blocking, so accept4 fails at once on an empty queue and
        // ends the loop; on a blocking listener it would wait for another connection.
        // SOCK_NONBLOCK concerns only the accepted socket.
        while (true) {
            int c = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK);
            if (c < 0)
                break;
            ::close(c);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int servers = argc > 1 ? std::atoi(argv[1]) : 500;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    std::vector<int> listeners;
    std::vector<uint16_t> ports;
    Json doc = {{"SERVERS", Json::array()}};
    // Each listener stays open until the end of main, so the process needs more than `servers`
    // file descriptors.
    for (int i = 0; i < servers; ++i) {
        uint16_t port = 0;
        int fd = listenLoopback(port);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        listeners.push_back(fd);
        ports.push_back(port);
        // One outbound with one vnext entry gives each server a single endpoint, which the at(0)
        // further down depends on.
        Json config = {
            {"outbounds",
             Json::array(
                 {{{"settings",
                    {{"vnext", Json::array({{{"address", "127.0.0.1"}, {"port", port}}})}}}}})}};
        doc["SERVERS"].push_back(
            {{"id", std::to_string(i)}, {"config", textcodec::base64Encode(config.dump())}});
    }

    // Declared before the store, so the directory is removed only after the store is gone.
    QTemporaryDir dir;
    PreferenceStore store(dir.path());
    configdoc::write(store, doc.dump());
    PingConfig ping(store, []() -> QCoro::Task<bool> { co_return false; });

    std::printf("servers=%d rounds=%d\n", servers, rounds);
    for (int round = 0; round < rounds; ++round) {
        drain(listeners);
        double rawSum = 0;
        for (uint16_t port : ports)
            rawSum += rawConnectMicros(port);
        drain(listeners);

        // A 1 ms timer on the UI thread: the longest gap between its ticks is the longest stall.
        QElapsedTimer tick;
        qint64 longestGapUs = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestGapUs = std::max(longestGapUs, tick.nsecsElapsed() / 1000);
            tick.restart();
        });

        QElapsedTimer wall;
        bool done = false;
        // Connected before runPing() so that a run finishing inside the call is not missed. The
        // flag belongs to this round while `ping` outlives it, hence the disconnect afterwards.
        auto conn = QObject::connect(&ping, &PingConfig::finished, [&] { done = true; });
        wall.start();
        tick.start();
        probe.start();
        auto t = ping.runPing();
        // The thread sleeps between events; the 1 ms probe keeps waking it, so `done` is looked at
        // again soon.
        while (!done)
            app.processEvents(QEventLoop::WaitForMoreEvents);
        const double wallUs = wall.nsecsElapsed() / 1000.0;
        probe.stop();
        QObject::disconnect(conn);
        drain(listeners);
        QElapsedTimer direct;
        direct.start();
        // Measures the same servers by a direct call, without PingConfig. The time includes
        // doc.dump(), which runs after the clock has started.
        Json measured = latency::measureDocument(doc.dump(), std::chrono::seconds(2));
        const double directUs = direct.nsecsElapsed() / 1000.0;
        drain(listeners);
        QElapsedTimer parts;
        parts.start();
        // Times two parts of the work separately: reading the endpoint out of each config, then
        // connecting to the endpoints one after another.
        std::vector<std::string> eps;
        for (const auto& e : doc["SERVERS"])
            eps.push_back(latency::endpointsOfServer(e).at(0));
        const double parseUs = parts.nsecsElapsed() / 1000.0;
        parts.restart();
        for (const auto& ep : eps)
            (void)latency::connectMicros(ep, std::chrono::seconds(2));
        const double connectUs = parts.nsecsElapsed() / 1000.0;
        drain(listeners);
        (void)measured;
        std::printf("round %d: measurement alone %.1f ms (config parsing %.1f, connects %.1f); ",
                    round, directUs / 1000, parseUs / 1000, connectUs / 1000);
        // Times are kept in microseconds and printed in milliseconds. The probe's own 1 ms
        // interval is taken off the gap, so a longest gap of 3500 prints as a stall of 2.50 ms. A
        // run of 60000 against a raw sum of 20000 gives the ratio 3.00.
        std::printf(
            "round %d: whole run %.1f ms, raw connect sum %.1f ms, ratio %.2f, longest UI stall "
            "%.2f ms\n",
            round, wallUs / 1000, rawSum / 1000, wallUs / rawSum, (longestGapUs - 1000) / 1000.0);
    }
    for (int fd : listeners)
        ::close(fd);
    return 0;
}

#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "connection_settings.h"

class CoreLibrary;

// Writes one diagnostic line and flushes; lines from several workers never interleave.
void writeDiagnosticLine(std::ostream& out, const std::string& line);

// Starts and stops the proxy core (and for Xray the tun2socks layer) on short-lived detached
// workers, so the main thread never blocks on the library.
class CoreControl {
public:
    // Shows a core start failure to the user (message, caption); only the calling worker waits.
    using Warn = std::function<void(const std::string& message, const std::string& caption)>;
    // Runs a job on a new detached worker; false when no worker could be launched.
    using Launch = std::function<bool(std::function<void()> job)>;
    // Called once the workers are launched: takes the traffic baseline and starts the reporter.
    using OnStarted = std::function<void()>;

    CoreControl(CoreLibrary& library, ConnectionSettings& settings, Warn warn, std::ostream& out,
                Launch launch = detachedThread());

    void setOnStarted(OnStarted onStarted) { m_onStarted = std::move(onStarted); }

    void start();
    void stop();
    // The service called the connection inactive. The core stops; an Xray core's tunnel stays up
    // for `tunnelHold` (the program moves to another server meanwhile, and the machine's traffic
    // must not leave in clear in between) and goes with the next stop, or when nothing started
    // in that time.
    void stopForService();
    void setTunnelHold(std::chrono::milliseconds hold) { m_tunnelHold = hold; }
    // The same stop, with the library calls made on this thread: at the program's end, so that
    // the cores and the tunnel are stopped in order before the process goes.
    void stopAndWait();
    bool isRunning();
    bool runningFlag() const { return m_running.load(); }
    void clearRunningFlag() { m_running.store(false); }

    static Launch detachedThread();

private:
    void launch(std::function<void()> job, const std::string& failureCaption);
    void report(const std::string& prefix, const std::string& result);
    // The start workers get the settings of their own Start: a Stop or a newer Start that comes
    // while they wait must not change what they start.
    void startCore(bool xray, const ConnectionValues& v, uint64_t epoch);
    void startTun2Socks(const ConnectionValues& v, uint64_t epoch);
    void failed(const std::string& result, const std::string& caption, uint64_t epoch);
    std::vector<std::function<void()>> stopJobs();

    CoreLibrary& m_library;
    ConnectionSettings& m_settings;
    Warn m_warn;
    std::ostream& m_out;
    Launch m_launch;
    OnStarted m_onStarted;
    std::atomic<bool> m_running{false};
    // The core of the last start (main thread only).
    std::string m_startedCore;
    // Moves on with every start and stop. A failed start whose epoch has passed was cancelled
    // by a stop or superseded by a newer start: the user asked for that, so no warning.
    std::atomic<uint64_t> m_epoch{0};
    std::chrono::milliseconds m_tunnelHold{60000};
};

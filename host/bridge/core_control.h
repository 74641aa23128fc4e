#pragma once

#include <atomic>
#include <functional>
#include <ostream>
#include <string>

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
    bool isRunning();
    bool runningFlag() const { return m_running.load(); }
    void clearRunningFlag() { m_running.store(false); }

    static Launch detachedThread();

private:
    void launch(std::function<void()> job, const std::string& failureCaption);
    void report(const std::string& prefix, const std::string& result);
    void startCore(bool xray);
    void startTun2Socks();

    CoreLibrary& m_library;
    ConnectionSettings& m_settings;
    Warn m_warn;
    std::ostream& m_out;
    Launch m_launch;
    OnStarted m_onStarted;
    std::atomic<bool> m_running{false};
};

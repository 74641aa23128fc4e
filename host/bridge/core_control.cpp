/*
 * Runs the library's start and stop calls as jobs on workers and writes each result as a
 * diagnostic line. Each start or stop moves the epoch on, and a job carries the epoch of its own
 * start, so it can tell whether it is still the current one. Jobs launched together have no order
 * among them; only stopAndWait runs them one after another.
 */
#include "core_control.h"

#include <mutex>
#include <thread>

#include "core_library.h"

namespace {
std::mutex g_outMutex;  // one diagnostic line at a time
}

void writeDiagnosticLine(std::ostream& out, const std::string& line) {
    std::lock_guard lock(g_outMutex);
    out << line << '\n';
    out.flush();
}

CoreControl::CoreControl(CoreLibrary& library, ConnectionSettings& settings, Warn warn,
                         std::ostream& out, Launch launch)
    : m_library(library),
      m_settings(settings),
      m_warn(std::move(warn)),
      m_out(out),
      m_launch(std::move(launch)) {}

// A thread that cannot be created is reported as false instead of letting the exception reach the
// main thread.
CoreControl::Launch CoreControl::detachedThread() {
    return [](std::function<void()> job) {
        try {
            std::thread(std::move(job)).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    };
}

void CoreControl::report(const std::string& prefix, const std::string& result) {
    writeDiagnosticLine(m_out, prefix + result);
}

// An empty caption means that a failed launch stays silent, as the stop jobs want it.
void CoreControl::launch(std::function<void()> job, const std::string& failureCaption) {
    if (!m_launch(std::move(job)) && !failureCaption.empty())
        m_warn("The connection could not be started: no worker thread is available.",
               failureCaption);
}

// For example, a start takes epoch 1 and a stop moves it to 2 while the library still works: the
// failure of 1 is written to the log but not shown.
void CoreControl::failed(const std::string& result, const std::string& caption, uint64_t epoch) {
    if (m_epoch.load() == epoch)
        m_warn(result, caption);
}

void CoreControl::startCore(bool xray, const ConnectionValues& v, uint64_t epoch) {
    const std::string result =
        xray ? m_library.startXray(v.SERVERCONFIG) : m_library.startSingBox(v.SERVERCONFIG);
    report(xray ? "Xray Start Result: " : "Sing-box Start Result: ", result);
    if (result != "OK")
        failed(result, v.APPNAME, epoch);
}

void CoreControl::startTun2Socks(const ConnectionValues& v, uint64_t epoch) {
    const std::string result =
        m_library.startTun2Socks(v.APPNAME, "127.0.0.1:" + v.SOCKSPORT, "10.255.0.2", "10.255.0.1",
                                 v.NEPTSUBNIP, v.DNS, "10.0.0.0/8,172.16.0.0/12", 30);
    report("Tun2Socks Start Result: ", result);
    if (result != "OK")
        failed(result, v.APPNAME, epoch);
}

// A start while a connection runs (the connection moving to another server) switches the core
// only: the library keeps a running tunnel with the same arguments, so the machine's traffic stays
// in it between the two servers. Only a stop releases the tunnel.
void CoreControl::start() {
    // Taken once and copied into the jobs, so a later reset of the settings does not reach them.
    const ConnectionValues v = m_settings.snapshot();
    const uint64_t epoch = ++m_epoch;
    if (v.SERVERCORE == "xray") {
        launch([this, v, epoch] { startCore(true, v, epoch); }, v.APPNAME);
        launch([this, v, epoch] { startTun2Socks(v, epoch); }, v.APPNAME);
    } else if (v.SERVERCORE == "sing") {
        // A move from an Xray server keeps no tunnel of ours: sing-box runs without it.
        if (m_running.load() && m_startedCore == "xray")
            launch([this] { report("Tun2Socks Stop Result: ", m_library.stopTun2Socks()); }, {});
        launch([this, v, epoch] { startCore(false, v, epoch); }, v.APPNAME);
    }
    m_startedCore = v.SERVERCORE;
    m_running.store(true);
    if (m_onStarted)
        m_onStarted();
}

// The epoch moves here, before a job runs, so failures of starts still under way are silenced at
// once. The core is also read here, which lets the caller reset the settings as soon as stop()
// returns.
std::vector<std::function<void()>> CoreControl::stopJobs() {
    ++m_epoch;
    const std::string core = m_settings.snapshot().SERVERCORE;
    if (core == "xray")
        return {[this] { report("Xray Stop Result: ", m_library.stopXray()); },
                [this] { report("Tun2Socks Stop Result: ", m_library.stopTun2Socks()); }};
    if (core == "sing")
        return {[this] { report("Sing-box Stop Result: ", m_library.stopSingBox()); }};
    return {};
}

void CoreControl::stop() {
    for (auto& job : stopJobs())
        launch(std::move(job), {});
    m_running.store(false);
}

void CoreControl::stopForService() {
    if (m_settings.snapshot().SERVERCORE != "xray") {
        stop();
        return;
    }
    const uint64_t epoch = ++m_epoch;
    m_running.store(false);
    launch(
        [this, epoch] {
            report("Xray Stop Result: ", m_library.stopXray());
            const auto until = std::chrono::steady_clock::now() + m_tunnelHold;
            // Wakes every 50 ms, so a newer start or stop is noticed soon and this worker ends
            // without waiting out the hold.
            while (m_epoch.load() == epoch && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // A start or stop since has taken the tunnel over.
            if (m_epoch.load() == epoch)
                report("Tun2Socks Stop Result: ", m_library.stopTun2Socks());
        },
        {});
}

void CoreControl::stopAndWait() {
    for (auto& job : stopJobs())
        job();
    m_running.store(false);
}

// Asks the library itself, not m_running, which only records what was last requested.
bool CoreControl::isRunning() {
    return m_library.coreStatus() == 1;
}

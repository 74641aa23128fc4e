#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "traffic_counter.h"

class ConnectionSettings;
class CoreControl;

// While a connection runs, tells the service every UPDATEWAIT minutes (a minute early) that the
// connection is on and how many bytes the last minute carried; stops the cores when the service
// answers "inactive".
class StatusReporter {
public:
    struct Options {
        std::chrono::milliseconds cycle{std::chrono::seconds(60)};  // shorter only in tests
        std::string extraCaPem;  // trust anchors added to the system's (the --ca-file)
        long transferTimeoutSeconds = 120;
    };
    using Clock = std::function<int64_t()>;           // whole seconds since 1970
    using Traffic = std::function<traffic::Total()>;  // interface byte total

    StatusReporter(ConnectionSettings& settings, CoreControl& core, std::ostream& out,
                   Options options, Clock now, Traffic total);

    // Called by each start on the main thread: sets the baseline and the last-report time, then
    // launches this start's reporter worker.
    void onStart();

    // The due rule: (now - last) + 11 > UPDATEWAIT * 60 - 60.
    static bool due(int64_t now, int64_t lastReport, int32_t updateWaitMinutes);
    // "inactive", case-sensitive, in a body of at least 8 characters.
    static bool saysInactive(const std::string& body);

    static Clock systemClock();

    // Reporter workers still running (each start launches one; each ends by itself).
    int activeWorkers() const { return m_workers.load(); }

private:
    void run(uint64_t generation);
    bool cycle(uint64_t generation);
    std::string send(const std::string& url, const std::vector<std::string>& headers);

    ConnectionSettings& m_settings;
    CoreControl& m_core;
    std::ostream& m_out;
    Options m_options;
    Clock m_now;
    Traffic m_total;
    std::mutex m_mutex;  // baseline and last-report time
    traffic::Total m_baseline = 0;
    int64_t m_lastReport = 0;
    std::atomic<int> m_workers{0};
};

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "child_process.h"
#include "launch_plan.h"
#include "tunnel_launch.h"

namespace tundra {

// The library's process-wide state: at most one proxy core (Xray or sing-box) and at most one
// tunnel engine. Each has an operation lock that orders its starts and stops, and a separate
// small lock for reading what runs, so status calls never wait behind a start.
class Supervisor {
public:
    static Supervisor& instance();

    std::string startCore(CoreKind kind, const char* base64Config);
    std::string stopCore(CoreKind kind);
    bool coreRunning() const;

    std::string startTunnel(const TunnelArguments& arguments);
    std::string stopTunnel();
    bool tunnelRunning() const;

private:
    struct Slot {
        std::mutex operation;
        mutable std::mutex current;
        std::shared_ptr<ChildProcess> child;
        CoreKind kind = CoreKind::Xray;

        std::shared_ptr<ChildProcess> peek() const;
        void set(std::shared_ptr<ChildProcess> c, CoreKind k);
        // Takes the child out when it is of the given kind (or any kind when `kind` is null).
        std::shared_ptr<ChildProcess> take(const CoreKind* kind);
    };

    Slot m_core;
    Slot m_tunnel;
    // Counts stop requests, so a tunnel start that is still waiting for the core sees one.
    std::atomic<uint64_t> m_tunnelStops{0};
};

// Waits until a just started child is up: alive after a short settle time and, for every
// endpoint, accepting connections within a bounded wait. Gives "" when it is up, else the
// error text (naming the child's own error line when it wrote one).
std::string awaitReady(ChildProcess& child, const std::vector<Endpoint>& ready,
                       const std::string& label);

}  // namespace tundra

#pragma once

#include <chrono>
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
//
// Calls are ordered by the moment they enter the library: a stop that enters after a start of
// its kind wins over it, whether that start is still reading its configuration, waiting for the
// operation lock or waiting for its child to come up; the start then answers that it was
// cancelled and leaves nothing running.
class Supervisor {
public:
    // The first use ends children that a crashed earlier host left behind.
    static Supervisor& instance();

    std::string startCore(CoreKind kind, const char* base64Config);
    std::string stopCore(CoreKind kind);
    bool coreRunning() const;

    std::string startTunnel(const TunnelArguments& arguments);
    std::string stopTunnel();
    bool tunnelRunning() const;

private:
    // The tunnel slot has one kind.
    static constexpr CoreKind kTunnelKind = CoreKind::Xray;

    struct Slot {
        std::mutex operation;
        mutable std::mutex current;
        std::shared_ptr<ChildProcess> child;
        CoreKind kind = CoreKind::Xray;
        uint64_t stops[2] = {0, 0};  // stops entered so far, by kind

        std::shared_ptr<ChildProcess> peek() const;
        // The ticket of a start entering now: the count of stops of its kind so far.
        uint64_t ticket(CoreKind k) const;
        bool cancelled(CoreKind k, uint64_t ticket) const;
        // Counts a stop of the kind and asks a child of that kind that is still coming up to end.
        void stopEntered(CoreKind k);
        // Sets the new child unless a stop came after the ticket; then asks it to end instead
        // and gives false.
        bool set(std::shared_ptr<ChildProcess> c, CoreKind k, uint64_t ticket);
        // Takes the child out when it is of the given kind (or any kind when `kind` is null).
        std::shared_ptr<ChildProcess> take(const CoreKind* kind);
    };

    Supervisor();
    // Runs a planned child in the slot: spawn, wait until it is up, and the stop rules above.
    std::string run(Slot& slot, CoreKind kind, uint64_t ticket, ChildProcess::Request request,
                    const std::vector<Endpoint>& ready, const std::string& label);

    Slot m_core;
    Slot m_tunnel;
    // The running tunnel's checked arguments (its command line without the core's servers),
    // under the tunnel's operation lock: a start with the same ones keeps the tunnel.
    std::vector<std::string> m_tunnelArguments;
};

// Between SIGTERM and SIGKILL, for a stop and for the keeper.
inline constexpr std::chrono::milliseconds kStopGrace{2000};
// How often a start looks again at what it waits for.
inline constexpr std::chrono::milliseconds kPortRetry{50};
using Clock = std::chrono::steady_clock;

// The list programs are looked for in (programSearchPath(), taken once).
const std::string& searchPath();

// How a planned program is run: its environment, keeper and grace.
ChildProcess::Request childRequest(const Launch& launch);

// "<label> start was cancelled by a stop request"
std::string cancelledText(const std::string& label);

// "<label> ended during start-up (exit code N): <its error line>", or the cancelled text when a
// stop asked it to end.
std::string endedText(const ChildProcess& child, const std::string& label);

// Readies a planned Xray core for the tunnel that carries (or will carry) the machine's traffic
// into it (tunnel_start.cpp); nothing where there is no tunnel (Windows) or it is switched off.
// With `runningTunnel` up, its server names are looked up around the tunnel and its servers are
// routed around it before the core may start. Gives "" or the reason the core must not start.
std::string prepareForTunnel(CoreKind kind, Launch& launch,
                             const std::shared_ptr<ChildProcess>& runningTunnel);

// Waits until a just started child is up: alive after a short settle time and, for every
// endpoint, accepting connections within a bounded wait. Gives "" when it is up, else the
// error text (naming the child's own error line when it wrote one).
std::string awaitReady(ChildProcess& child, const std::vector<Endpoint>& ready,
                       const std::string& label);

}  // namespace tundra

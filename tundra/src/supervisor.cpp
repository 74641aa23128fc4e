#include "supervisor.h"

#include "output_tail.h"
#include "port_probe.h"
#include "program_location.h"

namespace tundra {

namespace {

using namespace std::chrono_literals;

// A core that fails on its configuration ends well within this time.
constexpr auto kSettleTime = 300ms;
// Upper bound for a core to open its inbound ports.
constexpr auto kPortWait = 10s;

std::string withOutput(std::string text, const ChildProcess& child) {
    const std::string line = pickErrorLine(child.outputLines());
    if (!line.empty())
        text += ": " + line;
    return text;
}

}  // namespace

std::string endedText(const ChildProcess& child, const std::string& label) {
    if (child.stopRequested())
        return cancelledText(label);
    return withOutput(label + " ended during start-up (" + child.exitDescription() + ")", child);
}

const std::string& searchPath() {
    static const std::string path = programSearchPath();
    return path;
}

ChildProcess::Request childRequest(const Launch& launch) {
    ChildProcess::Request request;
    request.program = launch.program;
    request.args = launch.args;
    request.input = launch.input;
    request.environment = childEnvironment();
    request.keeperGrace = kStopGrace;
    request.keeper = keeperProgram();
    return request;
}

std::string cancelledText(const std::string& label) {
    return label + " start was cancelled by a stop request";
}

std::string awaitReady(ChildProcess& child, const std::vector<Endpoint>& ready,
                       const std::string& label) {
    const auto deadline = Clock::now() + kPortWait;
    if (child.waitForExit(kSettleTime))
        return endedText(child, label);
    for (const Endpoint& endpoint : ready) {
        while (!accepts(endpoint)) {
            if (child.waitForExit(kPortRetry))
                return endedText(child, label);
            if (Clock::now() >= deadline) {
                return withOutput(label + " did not open its inbound port " + describe(endpoint) +
                                      " within " + std::to_string(kPortWait.count()) + " seconds",
                                  child);
            }
        }
    }
    // The port may belong to someone else while our core just failed to bind it.
    if (!child.running())
        return endedText(child, label);
    return {};
}

Supervisor::Supervisor() {
    ChildProcess::endLeftovers(kStopGrace);
}

Supervisor& Supervisor::instance() {
    // Never destroyed: calls may still arrive from other threads while the process exits, and
    // the children end with the process anyway.
    static Supervisor* const supervisor = new Supervisor;
    return *supervisor;
}

std::shared_ptr<ChildProcess> Supervisor::Slot::peek() const {
    std::lock_guard lock(current);
    return child;
}

uint64_t Supervisor::Slot::ticket(CoreKind k) const {
    std::lock_guard lock(current);
    return stops[static_cast<int>(k)];
}

bool Supervisor::Slot::cancelled(CoreKind k, uint64_t ticket) const {
    std::lock_guard lock(current);
    return stops[static_cast<int>(k)] != ticket;
}

void Supervisor::Slot::stopEntered(CoreKind k) {
    std::lock_guard lock(current);
    ++stops[static_cast<int>(k)];
    // Cut a start that is still waiting for its child short instead of queueing behind it.
    if (child && kind == k)
        child->requestStop();
}

bool Supervisor::Slot::set(std::shared_ptr<ChildProcess> c, CoreKind k, uint64_t ticket) {
    std::lock_guard lock(current);
    if (stops[static_cast<int>(k)] != ticket) {
        c->requestStop();
        return false;
    }
    child = std::move(c);
    kind = k;
    return true;
}

std::shared_ptr<ChildProcess> Supervisor::Slot::take(const CoreKind* k) {
    std::lock_guard lock(current);
    if (k != nullptr && kind != *k)
        return nullptr;
    return std::move(child);
}

std::string Supervisor::run(Slot& slot, CoreKind kind, uint64_t ticket,
                            ChildProcess::Request request, const std::vector<Endpoint>& ready,
                            const std::string& label) {
    std::string error;
    auto child = ChildProcess::spawn(request, &error);
    if (!child)
        return error;
    if (!slot.set(child, kind, ticket)) {
        child->terminate(kStopGrace);
        return cancelledText(label);
    }
    std::string failure = awaitReady(*child, ready, label);
    // A child that ignored the stop's SIGTERM may look up all the same; the stop still wins.
    if (failure.empty() && child->stopRequested())
        failure = cancelledText(label);
    if (failure.empty())
        return "OK";
    child->terminate(kStopGrace);
    slot.take(&kind);
    return failure;
}

std::string Supervisor::startCore(CoreKind kind, const char* base64Config) {
    const uint64_t ticket = m_core.ticket(kind);
    const std::string label = std::string(coreLabel(kind)) + " core";
    std::string error;
    auto launch = planCore(kind, base64Config, searchPath(), &error);

    std::lock_guard operation(m_core.operation);
    if (m_core.cancelled(kind, ticket))
        return cancelledText(label);
    // One core at a time, whatever its kind: both would want the same local ports. The old one
    // goes first, also so that nothing is carried through it while the new one is readied.
    if (auto old = m_core.take(nullptr))
        old->terminate(kStopGrace);
    if (!launch)
        return error;
    if (std::string problem = prepareForTunnel(kind, *launch, m_tunnel.peek()); !problem.empty())
        return problem;
    if (m_core.cancelled(kind, ticket))
        return cancelledText(label);
    // A port that already answers belongs to another program: the core could not bind it, and
    // probing it afterwards would mistake that program for our core.
    for (const Endpoint& endpoint : launch->ready) {
        if (accepts(endpoint))
            return label + " cannot start: " + describe(endpoint) +
                   " is already in use by another program";
    }
    return run(m_core, kind, ticket, childRequest(*launch), launch->ready, label);
}

std::string Supervisor::stopCore(CoreKind kind) {
    m_core.stopEntered(kind);
    std::lock_guard operation(m_core.operation);
    if (auto child = m_core.take(&kind))
        child->terminate(kStopGrace);
    return "OK";
}

bool Supervisor::coreRunning() const {
    const auto child = m_core.peek();
    return child && child->running();
}

std::string Supervisor::stopTunnel() {
    m_tunnel.stopEntered(kTunnelKind);
    std::lock_guard operation(m_tunnel.operation);
    if (auto child = m_tunnel.take(nullptr))
        child->terminate(kStopGrace);
    return "OK";
}

bool Supervisor::tunnelRunning() const {
    const auto child = m_tunnel.peek();
    return child && child->running();
}

}  // namespace tundra

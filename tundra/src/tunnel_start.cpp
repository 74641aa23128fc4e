// Linux: starting the tunnel program tundra-tun, and readying the Xray core for it. The start
// and stop rules it follows are the supervisor's.

#include <unistd.h>

#include <thread>

#include "core_servers.h"
#include "port_probe.h"
#include "supervisor.h"
#include "tunnel_config.h"
#include "tunnel_launch.h"

namespace tundra {

namespace {

using namespace std::chrono_literals;

// The host starts the core and the tunnel at the same time; the tunnel waits this long for the
// core's SOCKS port.
constexpr auto kSocksWait = 10s;
// For tundra-tun to set up the device, routes and DNS.
constexpr auto kTunReady = 15s;
// For the core's server names, looked up once before the tunnel changes the machine's DNS.
constexpr auto kServerLookup = 4s;
// What the keeper allows tundra-tun for its undo once the host is gone.
constexpr auto kTunUndoGrace = 5s;

const std::string kLabel = "The tunnel";

}  // namespace

void prepareForTunnel(CoreKind kind, Launch& launch) {
    if (kind != CoreKind::Xray || tunnelSwitchedOff())
        return;
    beginCoreServers();
    try {
        TunnelCore prepared = prepareCoreForTunnel(
            launch.input, [](const std::string& name) { return resolveName(name, kServerLookup); });
        launch.input = std::move(prepared.config);
        setCoreServers(std::move(prepared.servers));
    } catch (...) {
        setCoreServers({});
        throw;
    }
}

std::string Supervisor::startTunnel(const TunnelArguments& arguments) {
    const uint64_t ticket = m_tunnel.ticket(kTunnelKind);
    std::lock_guard operation(m_tunnel.operation);
    if (m_tunnel.cancelled(kTunnelKind, ticket))
        return cancelledText(kLabel);
    if (auto old = m_tunnel.take(nullptr))
        old->terminate(kStopGrace);
    if (tunnelSwitchedOff())
        return "OK";

    std::string error;
    auto config = net::parseTunnelRequest(
        arguments.socksAddress.c_str(), arguments.tunAddress.c_str(), arguments.tunGateway.c_str(),
        arguments.dns.c_str(), arguments.excluded.c_str(), arguments.prefixLength, &error);
    if (!config)
        return error;
    const std::string program = tunProgramBesideLibrary();
    if (program.empty() || ::access(program.c_str(), X_OK) != 0)
        return "The tunnel cannot start: its program tundra-tun is missing beside libtundra (" +
               program + ")";
    if (std::string problem = networkRightProblem(readRightFacts(program), program);
        !problem.empty())
        return problem;

    const Endpoint socks{config->socksHost.text(), config->socksPort};
    const auto deadline = Clock::now() + kSocksWait;
    while (!accepts(socks)) {
        if (m_tunnel.cancelled(kTunnelKind, ticket))
            return cancelledText(kLabel);
        if (Clock::now() >= deadline)
            return "The tunnel cannot start: the core's SOCKS port " +
                   net::endpointText(config->socksHost, config->socksPort) +
                   " did not answer within " + std::to_string(kSocksWait.count()) + " seconds";
        std::this_thread::sleep_for(kPortRetry);
    }
    for (const std::string& server : coreServers(deadline)) {
        if (const auto address = net::parseAddress(server); address && config->bypass.size() < 32)
            config->bypass.push_back(*address);
    }

    ChildProcess::Request request = childRequest({program, net::toArguments(*config), {}, {}});
    // tundra-tun undoes its changes itself when the lifeline closes.
    request.passLifeline = true;
    request.keeperGrace = kTunUndoGrace;
    auto child = ChildProcess::spawn(request, &error);
    if (!child)
        return error;
    std::string failure;
    if (!m_tunnel.set(child, kTunnelKind, ticket)) {
        failure = cancelledText(kLabel);
    } else {
        const auto readyBy = Clock::now() + kTunReady;
        while (true) {
            const TunAnswer answer = readTunAnswer(child->outputLines());
            if (answer.ready && child->running() && !child->stopRequested())
                return "OK";
            if (child->waitForExit(kPortRetry) || child->stopRequested()) {
                const TunAnswer last = readTunAnswer(child->outputLines());
                failure = child->stopRequested() ? cancelledText(kLabel)
                          : !last.error.empty()  ? last.error
                                                 : endedText(*child, kLabel);
                break;
            }
            if (Clock::now() >= readyBy) {
                failure = "The tunnel did not finish setting up within " +
                          std::to_string(kTunReady.count()) + " seconds";
                break;
            }
        }
    }
    // Its own undo runs on SIGTERM, so nothing half-configured stays behind.
    child->terminate(kStopGrace);
    m_tunnel.take(nullptr);
    return failure;
}

}  // namespace tundra

// Linux: starting the tunnel program tundra-tun, and readying the Xray core for it. The start
// and stop rules it follows are the supervisor's.

#include <unistd.h>

#include <atomic>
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

namespace {

// Each command to a running tundra-tun gets an id of its own; its answer names it.
std::atomic<uint64_t> g_commandId{0};

// Sends one command to a running tundra-tun and waits for its answer: "ok[ ...]" gives true and
// the rest in *reply, "error: ..." false and the sentence. A tunnel that has gone or does not
// answer in time gives false too.
bool askTunnel(ChildProcess& tunnel, const std::string& verb, const std::string& value,
               std::chrono::milliseconds limit, std::string* reply) {
    const std::string head = "answer " + std::to_string(++g_commandId) + " ";
    if (!tunnel.sendInput(verb + " " + head.substr(7) + value + "\n")) {
        *reply = "the tunnel program takes no commands";
        return false;
    }
    const auto deadline = Clock::now() + limit;
    while (true) {
        for (const std::string& line : tunnel.outputLines()) {
            if (line.rfind(head, 0) != 0)
                continue;
            const std::string rest = line.substr(head.size());
            if (rest == "ok" || rest.rfind("ok ", 0) == 0) {
                *reply = rest.size() > 3 ? rest.substr(3) : std::string();
                return true;
            }
            *reply = rest.rfind("error: ", 0) == 0 ? rest.substr(7) : rest;
            return false;
        }
        if (Clock::now() >= deadline) {
            *reply =
                "the tunnel program did not answer within " + std::to_string(limit.count()) + " ms";
            return false;
        }
        if (tunnel.waitForExit(kPortRetry)) {
            *reply = "the tunnel program has ended";
            return false;
        }
    }
}

// tundra-tun's arguments apart from the DNS servers, and the DNS servers' list.
std::pair<std::vector<std::string>, std::string> takeDns(std::vector<std::string> args) {
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--dns") {
            std::string dns = std::move(args[i + 1]);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            return {std::move(args), std::move(dns)};
        }
    }
    return {std::move(args), {}};
}

}  // namespace

std::string prepareForTunnel(CoreKind kind, Launch& launch,
                             const std::shared_ptr<ChildProcess>& runningTunnel) {
    if (kind != CoreKind::Xray || tunnelSwitchedOff())
        return {};
    // A core switched while the tunnel stays up: the machine's look-ups go into the tunnel, where
    // no core answers now, so tundra-tun asks the name servers from before the tunnel instead.
    const std::shared_ptr<ChildProcess> tunnel =
        runningTunnel && runningTunnel->running() ? runningTunnel : nullptr;
    NameResolver resolve = [](const std::string& name) { return resolveName(name, kServerLookup); };
    if (tunnel) {
        resolve = [tunnel](const std::string& name) -> std::optional<std::string> {
            std::string reply;
            if (askTunnel(*tunnel, "resolve", name, kServerLookup + 1s, &reply))
                return reply;
            return std::nullopt;
        };
    }
    beginCoreServers();
    TunnelCore prepared;
    try {
        prepared = prepareCoreForTunnel(launch.input, resolve);
    } catch (...) {
        setCoreServers({});
        throw;
    }
    launch.input = std::move(prepared.config);
    if (tunnel) {
        // The new core's servers leave around the tunnel before the core may dial them.
        std::string reply;
        if (!askTunnel(*tunnel, "bypass", net::joined(prepared.servers), kServerLookup, &reply) &&
            tunnel->running()) {
            setCoreServers({});
            return "The core cannot start: the tunnel could not route its servers around "
                   "itself (" +
                   reply + ")";
        }
    }
    setCoreServers(std::move(prepared.servers));
    return {};
}

std::string Supervisor::startTunnel(const TunnelArguments& arguments) {
    const uint64_t ticket = m_tunnel.ticket(kTunnelKind);
    std::lock_guard operation(m_tunnel.operation);
    if (m_tunnel.cancelled(kTunnelKind, ticket))
        return cancelledText(kLabel);
    std::string error;
    auto config =
        tunnelSwitchedOff()
            ? std::nullopt
            : net::parseTunnelRequest(arguments.socksAddress.c_str(), arguments.tunAddress.c_str(),
                                      arguments.tunGateway.c_str(), arguments.dns.c_str(),
                                      arguments.excluded.c_str(), arguments.prefixLength, &error);
    const std::vector<std::string> wanted =
        config ? net::toArguments(*config) : std::vector<std::string>{};
    // The core was switched to another server: the tunnel that runs with the same arguments
    // stays, so the machine's traffic never leaves in clear in between. The core's start has
    // already routed its new servers around it; a server with DNS servers of its own has them
    // put in place by the running tunnel.
    if (const auto running = m_tunnel.peek();
        config && running && running->running() && !running->stopRequested()) {
        if (wanted == m_tunnelArguments)
            return "OK";
        if (auto [others, dns] = takeDns(wanted); others == takeDns(m_tunnelArguments).first) {
            std::string reply;
            if (askTunnel(*running, "dns", dns, kServerLookup, &reply)) {
                m_tunnelArguments = wanted;
                return "OK";
            }
            // Otherwise a fresh tunnel with the new servers, as for any other change.
        }
    }
    if (auto old = m_tunnel.take(nullptr))
        old->terminate(kStopGrace);
    m_tunnelArguments.clear();
    if (tunnelSwitchedOff())
        return "OK";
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
    // Commands while it runs (tunnel_start's askTunnel).
    request.keepInputOpen = true;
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
            if (answer.ready && child->running() && !child->stopRequested()) {
                m_tunnelArguments = wanted;
                return "OK";
            }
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

#include "supervisor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core_servers.h"
#include "tunnel_config.h"

namespace tundra {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A core that fails on its configuration ends well within this time.
constexpr auto kSettleTime = 300ms;
// Upper bound for a core to open its inbound ports.
constexpr auto kPortWait = 10s;
constexpr auto kPortRetry = 50ms;
// Between SIGTERM and SIGKILL.
constexpr auto kStopGrace = 2s;
// The host starts the core and the tunnel at the same time; the tunnel waits this long for the
// core's SOCKS port.
constexpr auto kSocksWait = 10s;
// For tundra-tun to set up the device, routes and DNS.
constexpr auto kTunReady = 15s;
// For the core's server names, looked up once before the tunnel changes the machine's DNS.
constexpr auto kServerLookup = 4s;

constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

std::string pathList() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : kDefaultPath;
}

bool accepts(const Endpoint& endpoint) {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, endpoint.host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(endpoint.port);
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, endpoint.host.c_str(), &v6->sin6_addr) == 1) {
        family = AF_INET6;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(endpoint.port);
        length = sizeof *v6;
    } else {
        return false;
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 200) == 1) {
            int error = 0;
            socklen_t size = sizeof error;
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
    }
    ::close(fd);
    return ok;
}

std::string describe(const Endpoint& e) {
    return e.host.find(':') != std::string::npos ? "[" + e.host + "]:" + std::to_string(e.port)
                                                 : e.host + ":" + std::to_string(e.port);
}

std::string withOutput(std::string text, const ChildProcess& child) {
    const std::string line = pickErrorLine(child.outputLines());
    if (!line.empty())
        text += ": " + line;
    return text;
}

std::string endedText(const ChildProcess& child, const std::string& label) {
    if (child.stopRequested())
        return label + " start was cancelled by a stop request";
    return withOutput(label + " ended during start-up (" + child.exitDescription() + ")", child);
}

}  // namespace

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

void Supervisor::Slot::set(std::shared_ptr<ChildProcess> c, CoreKind k) {
    std::lock_guard lock(current);
    child = std::move(c);
    kind = k;
}

std::shared_ptr<ChildProcess> Supervisor::Slot::take(const CoreKind* k) {
    std::lock_guard lock(current);
    if (k != nullptr && kind != *k)
        return nullptr;
    return std::move(child);
}

std::string Supervisor::startCore(CoreKind kind, const char* base64Config) {
    std::string error;
    auto launch = planCore(kind, base64Config, pathList(), &error);
    const std::string label = std::string(coreLabel(kind)) + " core";
    if (launch && kind == CoreKind::Xray && !tunnelSwitchedOff()) {
        beginCoreServers();
        try {
            TunnelCore prepared = prepareCoreForTunnel(launch->input, [](const std::string& name) {
                return resolveName(name, kServerLookup);
            });
            launch->input = std::move(prepared.config);
            setCoreServers(std::move(prepared.servers));
        } catch (...) {
            setCoreServers({});
            throw;
        }
    }

    std::lock_guard operation(m_core.operation);
    // One core at a time, whatever its kind: both would want the same local ports.
    if (auto old = m_core.take(nullptr))
        old->terminate(kStopGrace);
    if (!launch)
        return error;
    // A port that already answers belongs to another program: the core could not bind it, and
    // probing it afterwards would mistake that program for our core.
    for (const Endpoint& endpoint : launch->ready) {
        if (accepts(endpoint))
            return label + " cannot start: " + describe(endpoint) +
                   " is already in use by another program";
    }

    auto child = ChildProcess::spawn({launch->program, launch->args, launch->input}, &error);
    if (!child)
        return error;
    m_core.set(child, kind);
    std::string failure = awaitReady(*child, launch->ready, label);
    if (failure.empty())
        return "OK";
    child->terminate(kStopGrace);
    m_core.take(&kind);
    return failure;
}

std::string Supervisor::stopCore(CoreKind kind) {
    // Cut a start that is still waiting for its core short instead of queueing behind it.
    {
        std::lock_guard lock(m_core.current);
        if (m_core.child && m_core.kind == kind)
            m_core.child->requestStop();
    }
    std::lock_guard operation(m_core.operation);
    if (auto child = m_core.take(&kind))
        child->terminate(kStopGrace);
    return "OK";
}

bool Supervisor::coreRunning() const {
    const auto child = m_core.peek();
    return child && child->running();
}

std::string Supervisor::startTunnel(const TunnelArguments& arguments) {
    const uint64_t stops = m_tunnelStops.load();
    std::lock_guard operation(m_tunnel.operation);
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
        if (m_tunnelStops.load() != stops)
            return "The tunnel start was cancelled by a stop request";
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

    auto child = ChildProcess::spawn({program, net::toArguments(*config), {}}, &error);
    if (!child)
        return error;
    m_tunnel.set(child, CoreKind::Xray);
    if (m_tunnelStops.load() != stops)
        child->requestStop();
    const auto readyBy = Clock::now() + kTunReady;
    std::string failure;
    while (true) {
        const TunAnswer answer = readTunAnswer(child->outputLines());
        if (answer.ready && child->running())
            return "OK";
        if (child->waitForExit(kPortRetry)) {
            const TunAnswer last = readTunAnswer(child->outputLines());
            failure = child->stopRequested() ? "The tunnel start was cancelled by a stop request"
                      : !last.error.empty()  ? last.error
                                             : endedText(*child, "The tunnel");
            break;
        }
        if (Clock::now() >= readyBy) {
            failure = "The tunnel did not finish setting up within " +
                      std::to_string(kTunReady.count()) + " seconds";
            break;
        }
    }
    // Its own undo runs on SIGTERM, so nothing half-configured stays behind.
    child->terminate(kStopGrace);
    m_tunnel.take(nullptr);
    return failure;
}

std::string Supervisor::stopTunnel() {
    ++m_tunnelStops;
    if (auto child = m_tunnel.peek())
        child->requestStop();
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

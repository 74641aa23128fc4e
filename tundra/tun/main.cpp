// tundra-tun: the only part of Tovren that changes the machine's network. It makes the TUN
// device, routes the machine's traffic and DNS into it, runs the packet engine that carries that
// traffic to the proxy core's SOCKS port, and undoes every change when it is told to stop
// (SIGTERM, SIGINT, SIGHUP), when its lifeline closes (the program that started it is gone), when
// the engine fails, and, for a run that was killed outright, at its next start.
//
//   tundra-tun --socks IP:PORT --address A.B.C.D/PREFIX --peer GATEWAY --dns LIST
//              [--mtu N] [--exclude RANGES] [--bypass ADDRESSES]
//   tundra-tun --restore      undo what a killed run left behind, then exit
//
// Standard output gets "ready" once everything is in place; failures are one line "error: ..."
// on standard error. It needs CAP_NET_ADMIN (root, or `setcap cap_net_admin+ep tundra-tun`).
//
// While it runs it takes commands on standard input, one a line, so that the core can be switched
// to another server without taking the tunnel down (the machine's traffic never leaves in clear
// in between); each gets one line on standard output, "answer ID ok [...]" or
// "answer ID error: ...":
//   bypass ID ADDR,ADDR...   the core's servers from now on: routed around the tunnel (the new
//                            ones are added before the old ones go)
//   resolve ID NAME          the IPv4 address of NAME from the name servers in force before the
//                            tunnel, asked around it
//   dns ID ADDR,ADDR...      the tunnel's DNS servers from now on (the new server's own)
// The end of standard input ends nothing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "direct_lookup.h"
#include "engine.h"
#include "network_setup.h"
#include "rtnl.h"
#include "state_store.h"
#include "tun_device.h"
#include "tunnel_config.h"

namespace {

using namespace tundra;

// The engine gets this long to wind down before the changes are undone regardless.
constexpr int kEngineStopMs = 1000;

void say(FILE* stream, const std::string& line) {
    std::fputs((line + "\n").c_str(), stream);
    std::fflush(stream);
}

// Why the tunnel is ending; read by every step so that a stop during set-up cuts it short.
class StopWatch {
public:
    StopWatch() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&set, s);
        // Blocked before any thread starts, so every thread inherits the mask and only the
        // descriptor below sees these signals.
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        m_signals = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
        if (const char* text = std::getenv("TUNDRA_LIFELINE_FD"); text != nullptr) {
            char* end = nullptr;
            const long fd = std::strtol(text, &end, 10);
            if (end != text && *end == '\0' && fd > 2 && fd < 65536 &&
                ::fcntl(static_cast<int>(fd), F_GETFD) >= 0) {
                m_lifeline = static_cast<int>(fd);
                ::fcntl(m_lifeline, F_SETFD, FD_CLOEXEC);
            }
        }
        m_engineDone = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }

    // Waits up to timeoutMs (-1: for ever) for a reason to stop; true when there is one.
    bool wait(int timeoutMs) { return waitOr(-1, timeoutMs) == Woke::Stop; }
    bool stopping() { return wait(0); }

    enum class Woke { Nothing, Stop, Other };
    // The same, also waking when `other` (when not -1) becomes readable; a stop comes first.
    Woke waitOr(int other, int timeoutMs) {
        pollfd fds[4] = {{m_signals, POLLIN, 0},
                         {m_lifeline, POLLIN, 0},
                         {m_engineDone, POLLIN, 0},
                         {other, POLLIN, 0}};
        while (true) {
            const int n = ::poll(fds, 4, timeoutMs);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Woke::Nothing;
            // A lifeline is only written to by nobody: readable means its writer is gone.
            for (int i = 0; i < 3; ++i)
                if (fds[i].revents != 0)
                    return Woke::Stop;
            return Woke::Other;
        }
    }

    int engineDone() const { return m_engineDone; }

private:
    int m_signals = -1;
    int m_lifeline = -1;
    int m_engineDone = -1;
};

struct Engine {
    // Where captured DNS goes; the `dns` command changes it while the engine runs.
    std::shared_ptr<std::atomic<uint32_t>> dnsTarget = std::make_shared<std::atomic<uint32_t>>(0);
    std::thread thread;
    int stopWrite = -1;
    int stopRead = -1;
    std::atomic<bool> finished{false};
    int result = 0;
    std::string error;
};

uint32_t hostOrder(const net::Address& ipv4) {
    return uint32_t{ipv4.bytes[0]} << 24 | uint32_t{ipv4.bytes[1]} << 16 |
           uint32_t{ipv4.bytes[2]} << 8 | ipv4.bytes[3];
}

bool startEngine(Engine& engine, int tunFd, const net::TunnelConfig& config,
                 const net::DnsPlan& dns, int doneFd, std::string* error) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = std::string("The tunnel could not start its engine: ") + std::strerror(errno);
        return false;
    }
    engine.stopRead = pipeFds[0];
    engine.stopWrite = pipeFds[1];
    engine::Options options;
    options.socksHost = config.socksHost.text();
    options.socksPort = config.socksPort;
    options.tunAddress = config.address.text();
    options.mtu = config.mtu;
    options.carryIpv6 = false;
    options.virtioHeader = true;  // the device is opened with it (openTun's offload)
    if (dns.way == net::DnsPlan::Way::Capture) {
        for (const net::Address& server : dns.captured)
            options.dnsCaptured.push_back(hostOrder(server));
        engine.dnsTarget->store(hostOrder(dns.target));
        options.dnsTarget = engine.dnsTarget;
    }
    engine.thread = std::thread([&engine, tunFd, options, doneFd] {
        engine.result = engine::run(tunFd, options, engine.stopRead, &engine.error);
        engine.finished = true;
        const uint64_t one = 1;
        (void)!::write(doneFd, &one, sizeof one);
    });
    return true;
}

// Asks the engine to stop and waits a bounded time; true when it has ended.
bool stopEngine(Engine& engine, int doneFd) {
    if (!engine.thread.joinable())
        return true;
    ::close(engine.stopWrite);  // hang-up is the engine's stop signal
    engine.stopWrite = -1;
    pollfd done{doneFd, POLLIN, 0};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineStopMs);
    while (!engine.finished && std::chrono::steady_clock::now() < deadline)
        ::poll(&done, 1, 50);
    if (!engine.finished)
        return false;
    engine.thread.join();
    return true;
}

// How long a direct look-up may take in all (the library waits 5 s for the answer).
constexpr int kLookupMs = 3500;

// What the commands work on.
struct Running {
    net::NetworkSetup& setup;
    int device;
    std::vector<net::Address> nameservers;  // in force before the tunnel
    Engine& engine;
};

// The tunnel's DNS servers change where they were set, and captured DNS follows.
std::string changeDns(const std::string& list, Running& running) {
    std::string error;
    const auto servers = net::parseServerList(list, &error);
    if (!servers)
        return error;
    const auto ipv4 = std::find_if(servers->begin(), servers->end(),
                                   [](const net::Address& a) { return a.family == AF_INET; });
    if (ipv4 == servers->end())
        return "the tunnel needs an IPv4 DNS server";
    if (error = running.setup.replaceDns(running.device, *servers); !error.empty())
        return error;
    if (running.engine.dnsTarget->load() != 0)
        running.engine.dnsTarget->store(hostOrder(*ipv4));
    return {};
}

// One command line from standard input; gives the answer line.
std::string answerCommand(const std::string& line, Running& running) {
    net::NetworkSetup& setup = running.setup;
    const std::vector<net::Address>& nameservers = running.nameservers;
    std::istringstream words(line);
    std::string verb, id, value;
    words >> verb >> id;
    std::getline(words >> std::ws, value);
    if (id.empty() || id.size() > 20 || id.find_first_not_of("0123456789") != std::string::npos)
        return "answer 0 error: a command needs a numeric id";
    const std::string head = "answer " + id + " ";
    if (verb == "bypass") {
        std::string error;
        const auto servers = net::parseServerList(value, &error);
        if (!servers)
            return head + "error: " + error;
        error = setup.replaceBypass(*servers);
        return head + (error.empty() ? "ok" : "error: " + error);
    }
    if (verb == "resolve") {
        std::string error;
        const auto address =
            net::lookUpDirect(value, nameservers, net::kBypassMark, kLookupMs, &error);
        return head + (address ? "ok " + address->text() : "error: " + error);
    }
    if (verb == "dns") {
        const std::string error = changeDns(value, running);
        return head + (error.empty() ? "ok" : "error: " + error);
    }
    return head + "error: unknown command";
}

// Answers commands until a reason to stop comes.
void serveCommands(StopWatch& stop, Running& running) {
    int input = STDIN_FILENO;
    ::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) | O_NONBLOCK);
    std::string pending;
    while (stop.waitOr(input, -1) == StopWatch::Woke::Other) {
        char buffer[4096];
        const ssize_t n = ::read(input, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            input = -1;  // nobody will send commands: wait for a stop alone
            continue;
        }
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            say(stdout, answerCommand(line, running));
        }
        // A line longer than any command is noise; drop it rather than grow.
        if (pending.size() > 8192)
            pending.clear();
    }
}

int run(const std::vector<std::string>& args) {
    StopWatch stop;
    const bool restoreOnly = args.size() == 1 && args[0] == "--restore";
    std::string error;
    std::optional<net::TunnelConfig> config;
    if (!restoreOnly) {
        config = net::fromArguments(args, &error);
        if (!config) {
            say(stderr, "error: " + error);
            return 2;
        }
    }

    net::Rtnl rtnl;
    if (rtnl.status() != 0) {
        say(stderr, std::string("error: The tunnel cannot reach the kernel's routing: ") +
                        std::strerror(-rtnl.status()));
        return 1;
    }
    auto store = net::StateStore::open(&error);
    if (!store) {
        say(stderr, "error: The tunnel cannot start: " + error);
        return 1;
    }
    net::NetworkSetup setup(*store, rtnl);
    if (const size_t undone = setup.recover(); undone > 0)
        say(stderr, "undid " + std::to_string(undone) + " changes left by an earlier run");
    if (restoreOnly)
        return 0;

    int tunFd = -1;
    Engine engine;
    // Known before anything changes, so a machine whose DNS cannot be taken is refused untouched.
    const net::DnsPlan dns = net::planMachineDns(*config);
    error = dns.error;
    if (error.empty())
        error = setup.checkNameFree();
    if (error.empty())
        // The kernel hands over TCP in segments of up to 64 KiB with the checksum left to the
        // engine: far fewer packets to read and to feed lwIP on a fast upload.
        tunFd = net::openTun(net::kDeviceName, &error, true);
    int index = 0;
    if (tunFd >= 0) {
        std::string kind;
        if (const int r = rtnl.findLink(net::kDeviceName, &index, &kind); r != 0)
            error = std::string("The tunnel could not find its device: ") + std::strerror(-r);
    }
    if (error.empty() && !stop.stopping())
        error = setup.configureDevice(index, *config);
    if (error.empty() && !stop.stopping())
        startEngine(engine, tunFd, *config, dns, stop.engineDone(), &error);
    if (error.empty() && !stop.stopping())
        error = setup.configureRouting(index, *config);
    // Read before the tunnel's own servers replace them.
    const std::vector<net::Address> nameservers = net::currentNameservers();
    if (error.empty() && !stop.stopping())
        error = setup.configureDns(index, *config, dns);

    int status = 0;
    if (!error.empty()) {
        say(stderr, "error: " + error);
        status = 1;
    } else if (!stop.stopping()) {
        say(stdout, "ready");
        Running running{setup, index, nameservers, engine};
        serveCommands(stop, running);
    }
    // Stopped, failed, or the engine ended by itself: everything goes back.
    const bool engineFailed = engine.finished && engine.result != 0;
    const bool engineStopped = stopEngine(engine, stop.engineDone());
    setup.undo();
    if (tunFd >= 0)
        ::close(tunFd);
    if (engineFailed && status == 0) {
        say(stderr, "error: The tunnel's engine stopped: " + engine.error);
        status = 1;
    }
    if (!engineStopped) {
        // A wedged engine thread must not keep the process (and the device) alive.
        say(stderr, "the engine did not stop in time");
        std::fflush(nullptr);
        ::_exit(status == 0 ? 1 : status);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // The parent's death must reach us as a request to undo, never as SIGKILL (which a parent
    // may have asked for on its children); the lifeline covers programs with file capabilities,
    // for which the kernel drops this setting.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    return run(args);
}

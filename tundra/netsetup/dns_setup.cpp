/*
 * Picks how the machine's look-ups reach the tunnel's DNS servers and carries out the two ways
 * that change settings: D-Bus calls to systemd-resolved, or rewriting resolv.conf. The choice
 * rests on the resolv.conf text, since nameservers() feeds both the stub test and the list of
 * servers to capture. The rewriting functions share two files in the StateStore, the user's text
 * and the tunnel's own, and replaceResolvConf must have written both before rewriteResolvConf or
 * restoreResolvConf can act. Those two compare the live file with the stored tunnel text byte for
 * byte, and a mismatch leaves resolv.conf alone.
 */
#include "dns_setup.h"

#include <algorithm>

#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tundra::net {

namespace {

constexpr const char* kSaved = "resolv.conf.saved";
constexpr const char* kOurs = "resolv.conf.ours";
// Microseconds, so three seconds for each call: a stuck resolver delays the tunnel's start or stop
// by a bounded time.
constexpr uint64_t kBusTimeoutUs = 3'000'000;

struct BusDeleter {
    // Flushes queued messages before closing, so that nothing still waiting to go out is dropped
    // with the connection.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Bus = std::unique_ptr<sd_bus, BusDeleter>;
using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;

// On failure the pointer is null and `error` holds the reason; on success `error` is not touched.
Bus systemBus(std::string* error) {
    sd_bus* bus = nullptr;
    const int r = sd_bus_open_system(&bus);
    if (r < 0) {
        *error = std::string("the system bus is not reachable (") + std::strerror(-r) + ")";
        return nullptr;
    }
    return Bus(bus);
}

// On failure `*r` is negative and the message may be null, so callers test `*r` before they append
// anything.
Message newCall(sd_bus* bus, const char* method, int* r) {
    sd_bus_message* m = nullptr;
    *r = sd_bus_message_new_method_call(bus, &m, "org.freedesktop.resolve1",
                                        "/org/freedesktop/resolve1",
                                        "org.freedesktop.resolve1.Manager", method);
    return Message(m);
}

// Waits for the answer but drops its content: an empty string means the call succeeded. The error
// name and text are owned by `error`, so they are copied into `text` before the free below.
std::string send(sd_bus* bus, sd_bus_message* m, const char* method) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call(bus, m, kBusTimeoutUs, &error, nullptr);
    std::string text;
    if (r < 0) {
        // The bus error text says more than an errno, but it can be null, and then the errno text
        // stands in.
        text = std::string("systemd-resolved refused ") + method + ": " +
               (error.message != nullptr ? error.message : std::strerror(-r));
    }
    sd_bus_error_free(&error);
    return text;
}

// No value means the file could not be opened or read, while an empty file gives an empty string.
// Callers depend on the difference.
std::optional<std::string> readText(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    ssize_t n;
    // Stops at end of file, on an error, or once 256 KiB are held, which bounds the memory an odd
    // file can take. After the loop only a negative `n` means failure.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && out.size() < 256 * 1024)
        out.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    return out;
}

// Rewrites in place: write the new text over the old, then cut the rest off, so a reader never
// meets an empty file (which the C library takes as "ask 127.0.0.1").
int writeInPlace(const std::string& path, const std::string& text) {
    // No O_TRUNC, since that would empty the file before the first write. O_NOFOLLOW fits paths
    // from resolvConfPath(), which have their links resolved already: a link found here now was
    // put there since, and the open fails.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    int result = 0;
    size_t done = 0;
    // A write may take only part of the text, so `done` serves as both the source position and the
    // file offset of the next try.
    while (done < text.size()) {
        const ssize_t n =
            ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            result = -errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Cuts only after all the text is in. With 300 old bytes and 120 new ones, bytes 120 to 299
    // are still the old tail until this call.
    if (result == 0 && ::ftruncate(fd, static_cast<off_t>(text.size())) != 0)
        result = -errno;
    ::close(fd);
    return result;
}

}  // namespace

std::vector<std::string> nameservers(const std::string& text) {
    std::vector<std::string> servers;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // The keyword must start the line, so commented-out and indented entries are passed over.
        if (line.rfind("nameserver", 0) != 0)
            continue;
        // 10 is the length of "nameserver". A first value character at 10 means that no blank
        // followed the keyword, as in "nameservers", so the line is not an entry.
        const size_t first = line.find_first_not_of(" \t", 10);
        if (first == std::string::npos || first == 10)
            continue;
        const size_t last = line.find_first_of(" \t#;", first);
        servers.push_back(line.substr(first, last == std::string::npos ? last : last - first));
    }
    return servers;
}

bool namesOnlyResolvedStub(const std::string& text) {
    const auto servers = nameservers(text);
    // all_of is true for an empty list, so a file without nameservers has to be ruled out first.
    // One other server beside the stub also makes this false, because look-ups could then bypass
    // resolved.
    return !servers.empty() && std::all_of(servers.begin(), servers.end(), [](const auto& s) {
        return s == "127.0.0.53" || s == "127.0.0.54";
    });
}

DnsPlan planDns(const std::string& resolvConf, bool mayWrite, const TunnelConfig& config) {
    DnsPlan plan;
    // Tested before the right to write, so that even root leaves a file managed by resolved alone
    // and sets the servers on the link.
    if (namesOnlyResolvedStub(resolvConf)) {
        plan.way = DnsPlan::Way::Resolved;
        return plan;
    }
    if (mayWrite) {
        plan.way = DnsPlan::Way::ResolvConf;
        return plan;
    }
    // Neither may be changed: the machine's own nameservers are routed into the tunnel, and the
    // engine carries what is sent to them to the tunnel's first IPv4 DNS server.
    plan.way = DnsPlan::Way::Capture;
    const auto target = std::find_if(config.dns.begin(), config.dns.end(),
                                     [](const Address& a) { return a.family == AF_INET; });
    const std::string cannot =
        "The tunnel cannot take this machine's DNS into it: /etc/resolv.conf may not be changed "
        "with the network right alone, systemd-resolved does not manage it, and ";
    // Checked before the nameservers are looked at: without a target, captured queries would have
    // nowhere to go.
    if (target == config.dns.end()) {
        plan.error = cannot + "no IPv4 DNS server was given for the tunnel";
        return plan;
    }
    plan.target = *target;
    for (const std::string& text : nameservers(resolvConf)) {
        const auto address = parseAddress(text);
        if (!address)
            continue;  // a scoped IPv6 address or a typo: the C library skips it as well
        // One loopback server fails the whole plan, even if others could be captured. `captured`
        // may already hold entries by then, so callers look at `error` first.
        if (isLoopback(*address)) {
            plan.error = cannot + "its nameserver " + text +
                         " is a program on this machine, whose own queries would go around the "
                         "tunnel";
            return plan;
        }
        // IPv6 is refused while the tunnel is up: the C library moves on to the next server.
        if (address->family == AF_INET &&
            std::find(plan.captured.begin(), plan.captured.end(), *address) == plan.captured.end())
            plan.captured.push_back(*address);
    }
    // Reached when the file lists no servers, or only ones that were skipped or are IPv6.
    if (plan.captured.empty())
        plan.error = cannot + "it names no IPv4 nameserver";
    return plan;
}

DnsPlan planMachineDns(const TunnelConfig& config) {
    const std::string path = resolvConfPath();
    const auto text = path.empty() ? std::nullopt : readText(path);
    if (!text)
        return {};  // writing it says what is wrong
    // access() asks with the real user, which a file capability leaves as it is.
    const bool mayWrite = ::geteuid() == 0 || ::access(path.c_str(), W_OK) == 0;
    return planDns(*text, mayWrite, config);
}

bool sendsToResolved(const std::string& path) {
    // An unreadable file counts as not sending to resolved, which leads the caller to the
    // resolv.conf way, where the read error is reported.
    const auto text = readText(path);
    return text && namesOnlyResolvedStub(*text);
}

std::string resolvConfText(const std::vector<Address>& servers) {
    std::string text =
        "# Written by the Tovren tunnel; the previous file comes back when it stops.\n";
    // Servers past the third are dropped, so the caller's order decides which ones count.
    for (size_t i = 0; i < servers.size() && i < 3; ++i)
        text += "nameserver " + servers[i].text() + "\n";
    return text;
}

// Sets servers, then domains, then the default route. A failure in the second step leaves the
// servers from the first on the link; resolvedRevertLink takes them off.
std::string resolvedSetLink(int ifindex, const std::vector<Address>& servers) {
    std::string error;
    // Declared ahead of the messages, so it is destroyed after them.
    Bus bus = systemBus(&error);
    if (!bus)
        return error;
    // `r` carries the first failure through the whole build: each later step is skipped once it is
    // negative, and one check at the end reports it.
    int r = 0;
    Message dns = newCall(bus.get(), "SetLinkDNS", &r);
    if (r >= 0)
        r = sd_bus_message_append(dns.get(), "i", ifindex);
    // The body is the link index followed by an array of (family, address bytes), so each server
    // needs its own struct container inside the array.
    if (r >= 0)
        r = sd_bus_message_open_container(dns.get(), 'a', "(iay)");
    for (const Address& a : servers) {
        if (r >= 0)
            r = sd_bus_message_open_container(dns.get(), 'r', "iay");
        if (r >= 0)
            r = sd_bus_message_append(dns.get(), "i", a.family);
        // The length must match the family: 4 bytes for IPv4, 16 for IPv6.
        if (r >= 0)
            r = sd_bus_message_append_array(dns.get(), 'y', a.bytes, a.family == AF_INET ? 4 : 16);
        if (r >= 0)
            r = sd_bus_message_close_container(dns.get());
    }
    if (r >= 0)
        r = sd_bus_message_close_container(dns.get());
    if (r < 0)
        return std::string("cannot build the DNS request: ") + std::strerror(-r);
    if (std::string e = send(bus.get(), dns.get(), "SetLinkDNS"); !e.empty())
        return e;

    // "~." routes every name to this link, ahead of links without routing domains.
    Message domains = newCall(bus.get(), "SetLinkDomains", &r);
    // One array element, the domain "." with its routing-only flag set, which is how "~." looks on
    // the bus.
    if (r >= 0)
        r = sd_bus_message_append(domains.get(), "ia(sb)", ifindex, 1, ".", 1);
    if (r < 0)
        return std::string("cannot build the DNS request: ") + std::strerror(-r);
    if (std::string e = send(bus.get(), domains.get(), "SetLinkDomains"); !e.empty())
        return e;

    // Older resolved versions lack this call; "~." alone routes the names there.
    Message route = newCall(bus.get(), "SetLinkDefaultRoute", &r);
    // The result is dropped on purpose, so a refusal here does not fail the set-up.
    if (r >= 0 && sd_bus_message_append(route.get(), "ib", ifindex, 1) >= 0)
        send(bus.get(), route.get(), "SetLinkDefaultRoute");
    return {};
}

// Best effort: errors are swallowed because this runs while undoing, when the link or the resolver
// may already be gone.
void resolvedRevertLink(int ifindex) {
    std::string error;
    Bus bus = systemBus(&error);
    if (!bus)
        return;
    int r = 0;
    Message revert = newCall(bus.get(), "RevertLink", &r);
    if (r >= 0 && sd_bus_message_append(revert.get(), "i", ifindex) >= 0)
        send(bus.get(), revert.get(), "RevertLink");
}

std::string resolvConfPath() {
    char resolved[PATH_MAX];
    // realpath also fails for a link whose target does not exist, so a dangling /etc/resolv.conf
    // counts as none.
    if (::realpath("/etc/resolv.conf", resolved) == nullptr)
        return {};
    return resolved;
}

std::string replaceResolvConf(StateStore& store, const std::string& path,
                              const std::vector<Address>& servers) {
    const auto old = readText(path);
    if (!old)
        return "cannot read " + path + ": " + std::strerror(errno);
    const std::string ours = resolvConfText(servers);
    // Both copies are stored before the file is touched: restoreResolvConf needs the saved text to
    // put back and ours to recognise the file.
    if (!store.writeFile(kSaved, *old) || !store.writeFile(kOurs, ours))
        return "cannot save the old " + path + " in " + store.path();
    if (const int r = writeInPlace(path, ours); r < 0) {
        std::string e = "cannot write " + path + ": " + std::strerror(-r);
        // Holding only the network right is the packaged set-up: say what it lacks here.
        if ((r == -EACCES || r == -EPERM) && ::geteuid() != 0)
            e += " (with the network right alone the tunnel sets its DNS servers through "
                 "systemd-resolved, which does not manage this machine's DNS)";
        return e;
    }
    return {};
}

std::string rewriteResolvConf(StateStore& store, const std::string& path,
                              const std::vector<Address>& servers) {
    const auto ours = store.readFile(kOurs);
    const auto now = readText(path);
    // Without this match the file belongs to someone else by now, and writing would destroy their
    // text.
    if (!ours || !now || *now != *ours)
        return path + " no longer holds the tunnel's text: left as it is";
    const std::string text = resolvConfText(servers);
    if (!store.writeFile(kOurs, text))
        return "cannot save the new " + path + " in " + store.path();
    if (const int r = writeInPlace(path, text); r < 0) {
        // Puts the previous text back in the store, so that it again matches a file the failed
        // write left unchanged and the restore still recognises it.
        store.writeFile(kOurs, *ours);
        return "cannot write " + path + ": " + std::strerror(-r);
    }
    return {};
}

void restoreResolvConf(StateStore& store, const std::string& path) {
    const auto saved = store.readFile(kSaved);
    const auto ours = store.readFile(kOurs);
    const auto now = readText(path);
    // All three texts must be readable; a missing one means there is no proof that the file is
    // still ours.
    if (saved && ours && now && *now == *ours)
        writeInPlace(path, *saved);
    // The copies go whether or not the text was put back, so a second call finds nothing and
    // writes nothing.
    store.removeFile(kSaved);
    store.removeFile(kOurs);
}

}  // namespace tundra::net

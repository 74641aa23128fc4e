/*
 * Answers which kinds of network are up, and sends an event when that answer changes. Two sources
 * are combined: the system's network information, where a backend is loaded, and the list of
 * interfaces, which fills in when the system knows no reachability or no medium. The decisions are
 * made by free functions on plain values, while the plugin gathers the live input, serves "check"
 * and remembers the last answer so that repeated signals stay silent.
 */
#include "connectivity_plugin.h"

#include <algorithm>

#include "plugin_args.h"
#include "plugin_channels.h"

namespace viewhost::plugins {

namespace {

// Yields only four of the kinds; "bluetooth" can come only from the system's transport medium, and
// tunnels end up as "other".
const char* kindOf(QNetworkInterface::InterfaceType type) {
    switch (type) {
        case QNetworkInterface::Ethernet:
            return "ethernet";
        case QNetworkInterface::Wifi:
            return "wifi";
        case QNetworkInterface::Ieee80216:
            return "mobile";
        default:
            return "other";
    }
}

// The order in which kinds are listed, whatever order the interfaces come in.
int rank(const std::string& kind) {
    // The index is the sort key: "wifi" gives 0, "other" 5, and a kind not listed 6, which puts it
    // last.
    static const char* order[] = {"wifi", "ethernet", "mobile", "bluetooth", "vpn", "other"};
    for (int i = 0; i < int(std::size(order)); ++i) {
        if (kind == order[i])
            return i;
    }
    return int(std::size(order));
}

EncodableList toList(const std::vector<std::string>& kinds) {
    EncodableList list;
    for (const auto& kind : kinds)
        list.emplace_back(kind);
    return list;
}

}  // namespace

// Reduces the interfaces to distinct kinds in rank order. Two wired interfaces and a wireless one,
// all usable, give ["ethernet", "wifi"] after the loop and ["wifi", "ethernet"] after the sort.
// The result is never empty.
std::vector<std::string> connectivityFromInterfaces(const std::vector<InterfaceState>& interfaces) {
    std::vector<std::string> kinds;
    for (const auto& state : interfaces) {
        // An interface counts only if it is up, running, not loopback and has a usable address, so
        // a plugged-in card still waiting for an address is left out.
        if (!state.up || !state.running || state.loopback || !state.routableAddress)
            continue;
        std::string kind = kindOf(state.type);
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
            kinds.push_back(kind);
    }
    if (kinds.empty())
        return {"none"};
    // The fixed order matters to reportIfChanged, which compares whole lists: interfaces listed in
    // another order must not look like a change.
    std::sort(kinds.begin(), kinds.end(),
              [](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    return kinds;
}

// Gives the system's view, or nullopt when it has none and the caller must rely on the interfaces
// alone. "Disconnected" wins even if the interfaces look usable.
std::optional<std::vector<std::string>> connectivityFromReachability(
    QNetworkInformation::Reachability reachability, QNetworkInformation::TransportMedium medium,
    const std::vector<std::string>& interfaceKinds) {
    switch (reachability) {
        case QNetworkInformation::Reachability::Unknown:
            return std::nullopt;
        case QNetworkInformation::Reachability::Disconnected:
            return std::vector<std::string>{"none"};
        // Any of these counts as up, so a local network without internet access is still reported
        // by its kind.
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
        case QNetworkInformation::Reachability::Online:
            break;
    }
    switch (medium) {
        case QNetworkInformation::TransportMedium::Ethernet:
            return std::vector<std::string>{"ethernet"};
        case QNetworkInformation::TransportMedium::WiFi:
            return std::vector<std::string>{"wifi"};
        case QNetworkInformation::TransportMedium::Cellular:
            return std::vector<std::string>{"mobile"};
        case QNetworkInformation::TransportMedium::Bluetooth:
            return std::vector<std::string>{"bluetooth"};
        // The medium is unknown though a network is up, so the interface kinds decide: ["wifi",
        // "ethernet"] is returned as it is, ["none"] becomes ["other"].
        case QNetworkInformation::TransportMedium::Unknown:
            break;
    }
    // The system says a network is up; an interface list that sees none (a tunnel only, say)
    // must not turn that into "none".
    if (interfaceKinds.empty() || interfaceKinds == std::vector<std::string>{"none"})
        return std::vector<std::string>{"other"};
    return interfaceKinds;
}

std::vector<InterfaceState> currentInterfaceStates() {
    std::vector<InterfaceState> states;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        InterfaceState state;
        const auto flags = iface.flags();
        state.up = flags.testFlag(QNetworkInterface::IsUp);
        state.running = flags.testFlag(QNetworkInterface::IsRunning);
        state.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        state.type = iface.type();
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            // One such address is enough. Link-local ones (169.254.x.x, fe80::) are skipped
            // because a system can assign them to itself without any network answering.
            if (!ip.isNull() && !ip.isLoopback() && !ip.isLinkLocal())
                state.routableAddress = true;
        }
        states.push_back(state);
    }
    return states;
}

ConnectivityPlugin::ConnectivityPlugin(BinaryMessenger& messenger)
    : m_messenger(messenger), m_channel(messenger, kConnectivityChannel) {
    // Loading fails where the system has no backend (no NetworkManager, say): the interfaces
    // answer then.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    // Still null if loading failed. Reachability and medium can change separately, so both signals
    // lead to the same check.
    if (auto* info = QNetworkInformation::instance()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                &ConnectivityPlugin::reportIfChanged);
        connect(info, &QNetworkInformation::transportMediumChanged, this,
                &ConnectivityPlugin::reportIfChanged);
    }
    // Sets the baseline, so the first event tells of a real change and not of the state at
    // startup.
    m_lastReported = check();
    m_channel.setMethodCallHandler(
        [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            if (call.method == "check")
                result->success(toList(check()));
            else
                result->notImplemented();
        });
}

ConnectivityPlugin::~ConnectivityPlugin() {
    // The handler captures `this`, so it must be off the messenger before the object goes; the
    // signal connections end with the QObject.
    m_channel.setMethodCallHandler(nullptr);
}

void ConnectivityPlugin::registerWith(PluginRegistrar& registrar) {
    registrar.addPlugin(std::make_unique<ConnectivityPlugin>(registrar.messenger()));
}

// Reads everything afresh on each call, so a "check" does not depend on a signal having arrived.
std::vector<std::string> ConnectivityPlugin::check() const {
    std::vector<std::string> interfaceKinds = connectivityFromInterfaces(currentInterfaceStates());
    if (const auto* info = QNetworkInformation::instance()) {
        if (auto answer = connectivityFromReachability(info->reachability(),
                                                       info->transportMedium(), interfaceKinds))
            return *answer;
    }
    return interfaceKinds;
}

void ConnectivityPlugin::reportIfChanged() {
    std::vector<std::string> now = check();
    if (now == m_lastReported)
        return;
    // Stored before sending, so when both signals fire for one change the second finds an equal
    // list and sends nothing.
    m_lastReported = now;
    sendEvent(m_messenger, kConnectivityEventsChannel, "changed", toList(now));
}

}  // namespace viewhost::plugins

#pragma once

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QObject>
#include <optional>
#include <string>
#include <vector>

#include "method_channel.h"
#include "plugin_registry.h"

namespace viewhost::plugins {

// What one network interface tells about connectivity.
struct InterfaceState {
    bool up = false;
    bool running = false;
    bool loopback = false;
    QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
    // An address that is neither loopback nor link-local.
    bool routableAddress = false;
};

// The connectivity kinds of the interfaces that carry traffic, each kind once, in a fixed order;
// ["none"] when none does.
std::vector<std::string> connectivityFromInterfaces(const std::vector<InterfaceState>& interfaces);

// The answer from the system's network information; nothing when it does not know, in which case
// the interfaces decide. A known reachability with an unknown medium takes the medium from
// `interfaceKinds`.
std::optional<std::vector<std::string>> connectivityFromReachability(
    QNetworkInformation::Reachability reachability, QNetworkInformation::TransportMedium medium,
    const std::vector<std::string>& interfaceKinds);

std::vector<InterfaceState> currentInterfaceStates();

// Network connectivity: QNetworkInformation where the system has a backend that knows, else the
// state of the network interfaces.
class ConnectivityPlugin final : public QObject, public Plugin {
public:
    explicit ConnectivityPlugin(BinaryMessenger& messenger);
    ~ConnectivityPlugin() override;
    static void registerWith(PluginRegistrar& registrar);

    std::vector<std::string> check() const;

private:
    void reportIfChanged();

    BinaryMessenger& m_messenger;
    MethodChannel m_channel;
    std::vector<std::string> m_lastReported;
};

}  // namespace viewhost::plugins

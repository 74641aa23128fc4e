#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "connection/config_core.h"
#include "method_channel.h"
#include "shell/client_identity.h"

class PreferenceStore;

// The values that a connection start cannot do without are missing: the connected server's
// configuration or core, or a text of the service settings. Raised before anything is sent.
class StartPreconditionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The UI module's side of the bridge channel to the host. Each operation is one method call;
// bridge failures (viewhost::ChannelError and its kinds) pass on to the caller unchanged.
class VpnManager {
public:
    // Looks up a translation key in the active language.
    using Translate = std::function<std::string(std::string_view key)>;

    VpnManager(viewhost::BinaryMessenger& messenger, PreferenceStore& store,
               ClientIdentity& identity, Translate translate);

    // Starts a connection to the connected-server record with the service settings of the stored
    // document. `screen` is the calling screen: when it has gone by the time everything is
    // gathered, nothing is sent and the result is false.
    QCoro::Task<bool> sTART(QPointer<QObject> screen);
    // Stops the connection, then deletes the core log (not awaited).
    QCoro::Task<bool> sTOP();
    QCoro::Task<bool> isRunning();
    QCoro::Task<bool> checkPermission();
    QCoro::Task<bool> addPermission();
    QCoro::Task<bool> openVpnSetting();
    QCoro::Task<bool> splash();
    QCoro::Task<std::string> cacheDir();

    ConfigCore& configCore() { return m_configCore; }

private:
    viewhost::MethodChannel m_channel;
    PreferenceStore& m_store;
    ClientIdentity& m_identity;
    Translate m_translate;
    ConfigCore m_configCore;
};

// Serves the client identity's device identifier from the host (method DEVICEID). Separate from
// VpnManager because the identity it feeds is built before VpnManager.
class BridgeDeviceIdSource final : public DeviceIdSource {
public:
    explicit BridgeDeviceIdSource(viewhost::BinaryMessenger& messenger);
    QCoro::Task<std::string> hostDeviceId() override;

private:
    viewhost::MethodChannel m_channel;
};

// "10" -> 10; anything that is not a decimal int32 -> 5.
int32_t parseUpdateWait(std::string_view text);

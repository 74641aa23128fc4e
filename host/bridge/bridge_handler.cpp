/*
 * Turns method calls from the UI into actions on the settings and the core, and gives each call
 * one reply. A start stores its values before the core is started, because the core reads them
 * from the settings. A stop goes the other way round and clears them last.
 */
#include "bridge_handler.h"

#include "bridge_contract.h"
#include "connection_settings.h"
#include "core_control.h"

using viewhost::EncodableMap;
using viewhost::EncodableValue;

BridgeHandler::BridgeHandler(ConnectionSettings& settings, CoreControl& core, Hooks hooks)
    : m_settings(settings), m_core(core), m_hooks(std::move(hooks)) {}

// The lambda holds a bare this, so the handler must be alive whenever the channel delivers a call.
void BridgeHandler::attach(viewhost::MethodChannel& channel) {
    channel.setMethodCallHandler(
        [this](const viewhost::MethodCall& call, std::unique_ptr<viewhost::MethodResult> result) {
            handle(call, std::move(result));
        });
}

void BridgeHandler::start(const EncodableValue& arguments) {
    const EncodableMap* map = arguments.getIf<EncodableMap>();
    // A call without a map stores empty values, as a map without any of the keys would.
    ConnectionValues v = map ? bridge::StartValues::fromMap(*map) : ConnectionValues{};
    m_settings.store(std::move(v));
    if (m_hooks.setTrayActive)
        m_hooks.setTrayActive(true);
    m_core.start();
}

void BridgeHandler::stop() {
    if (m_hooks.setTrayActive)
        m_hooks.setTrayActive(false);
    m_core.stop();
    // Must follow the core's stop, which reads from the settings which core to stop; cleared
    // earlier, there would be nothing to stop.
    m_settings.reset();
}

void BridgeHandler::handle(const viewhost::MethodCall& call,
                           std::unique_ptr<viewhost::MethodResult> result) {
    namespace method = bridge::method;
    const std::string& name = call.method;
    if (name == method::kAddPermission || name == method::kCheckPermission) {
        result->success(EncodableValue(true));
    } else if (name == method::kStart) {
        start(call.arguments);
        // Says that the start was handed over, not that the core came up: that is decided later on
        // a worker.
        result->success(EncodableValue(true));
    } else if (name == method::kStop) {
        stop();
        result->success(EncodableValue(true));
    } else if (name == method::kIsRunning) {
        result->success(EncodableValue(m_core.isRunning()));
    } else if (name == method::kOpenVpnSetting) {
        result->success(EncodableValue(true));
    } else if (name == method::kDeviceId) {
        result->success(EncodableValue(m_hooks.deviceId()));
    } else if (name == method::kSplash) {
        result->success(EncodableValue(true));
    } else if (name == method::kCacheDir) {
        result->success(EncodableValue(m_hooks.cacheDir()));
    } else if (name == method::kNativeLog) {
        result->success(EncodableValue(true));
    } else {
        result->notImplemented();
    }
}

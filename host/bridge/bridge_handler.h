#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "method_channel.h"

class ConnectionSettings;
class CoreControl;

// The host's side of the bridge channel: every method of the wire contract, answered on the
// main thread with a success value or the not-implemented reply.
class BridgeHandler {
public:
    struct Hooks {
        std::function<void(bool active)> setTrayActive;
        std::function<std::string()> deviceId;  // 36 characters
        std::function<std::string()> cacheDir;  // a path or "ERROR"
    };

    BridgeHandler(ConnectionSettings& settings, CoreControl& core, Hooks hooks);

    void handle(const viewhost::MethodCall& call, std::unique_ptr<viewhost::MethodResult> result);
    // Installs handle() on the channel (bridge::kChannelName).
    void attach(viewhost::MethodChannel& channel);

private:
    void start(const viewhost::EncodableValue& arguments);
    void stop();

    ConnectionSettings& m_settings;
    CoreControl& m_core;
    Hooks m_hooks;
};

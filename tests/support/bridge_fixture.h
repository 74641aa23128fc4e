/*
 * Calls from the UI side travel through one queued messenger to RecordingHost, which stores each
 * call, runs the test's hook and then answers, from the test's override if there is one and
 * otherwise with a standard value. Tests steer the answers through the host's public members and
 * afterwards inspect the recorded calls. BridgeFixture puts the real identity and VPN manager on
 * the other end of that messenger.
 */
#pragma once

// The UI module's connection services wired to a recording host on the other side of a real
// method channel, over a preference store in a temporary folder.

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "bridge_contract.h"
#include "connection/vpn_manager.h"
#include "method_channel.h"
#include "shell/client_identity.h"
#include "shell/config_document.h"
#include "shell/preference_store.h"
#include "shell/text_codec.h"

// Answers the bridge methods as the host does and records every call in arrival order.
class RecordingHost {
public:
    using Answer = std::function<void(const viewhost::MethodCall&, viewhost::MethodResult&)>;

    // The handler captures this, so the host has to stay where it was constructed for as long as
    // calls can arrive.
    explicit RecordingHost(viewhost::BinaryMessenger& messenger)
        : m_channel(messenger, bridge::kChannelName) {
        m_channel.setMethodCallHandler(
            [this](const viewhost::MethodCall& call, std::unique_ptr<viewhost::MethodResult> r) {
                // Stored before the hook and the answer run, so both already find the current call
                // through last() and count().
                calls.push_back(call);
                if (onCall)
                    onCall(call);
                // Looked up after onCall, so the hook can still install an answer for the very
                // call it is seeing.
                if (auto it = answers.find(call.method); it != answers.end())
                    it->second(call, *r);
                else
                    answerAsHost(call, *r);
            });
    }

    std::vector<std::string> methods() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            out.push_back(c.method);
        return out;
    }
    int count(const std::string& method) const {
        int n = 0;
        for (const auto& c : calls)
            n += c.method == method;
        return n;
    }
    // Searches from the newest call backwards and returns null when the method was never called.
    // The pointer leads into `calls`, so use it before another call is recorded, which may move
    // the elements.
    const viewhost::MethodCall* last(const std::string& method) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->method == method)
                return &*it;
        return nullptr;
    }

    std::vector<viewhost::MethodCall> calls;
    std::string cacheDir;
    std::string deviceId = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    bool running = false;
    // Replaces the standard answer of one method.
    std::map<std::string, Answer> answers;
    // Runs before each answer (e.g. to close the calling screen).
    std::function<void(const viewhost::MethodCall&)> onCall;

private:
    // Start and stop report success without touching `running`, so a test that wants kIsRunning to
    // answer true sets that field itself. A method with no standard answer gets notImplemented.
    void answerAsHost(const viewhost::MethodCall& call, viewhost::MethodResult& r) {
        namespace method = bridge::method;
        static const std::vector<std::string> kTrue = {
            method::kAddPermission, method::kCheckPermission, method::kStart,
            method::kStop,          method::kOpenVpnSetting,  method::kSplash};
        if (std::find(kTrue.begin(), kTrue.end(), call.method) != kTrue.end())
            r.success(true);
        else if (call.method == method::kIsRunning)
            r.success(running);
        else if (call.method == method::kDeviceId)
            r.success(deviceId);
        else if (call.method == method::kCacheDir)
            r.success(cacheDir);
        else
            r.notImplemented();
    }

    viewhost::MethodChannel m_channel;
};

struct BridgeFixture {
    QTemporaryDir dir;
    QTemporaryDir cache;
    // Declared before the host and the services because they are constructed with it. Members are
    // destroyed in reverse order, so the VPN manager, identity and device source go before the
    // host and the messenger.
    viewhost::QueuedMessenger messenger;
    RecordingHost host{messenger};
    std::unique_ptr<PreferenceStore> store;
    std::unique_ptr<BridgeDeviceIdSource> deviceSource;
    std::unique_ptr<ClientIdentity> identity;
    std::unique_ptr<VpnManager> vpn;

    static DeviceInfo device() { return {"Debian GNU/Linux", "12", "", "tester", "box", ""}; }

    BridgeFixture() {
        store = std::make_unique<PreferenceStore>(dir.path());
        host.cacheDir = cache.path().toStdString();
        deviceSource = std::make_unique<BridgeDeviceIdSource>(messenger);
        identity = std::make_unique<ClientIdentity>(
            *store, *deviceSource, device(), [] { return std::string("en_US"); },
            [] { return std::string("en_US"); });
        vpn = std::make_unique<VpnManager>(messenger, *store, *identity, [](std::string_view key) {
            return "T:" + std::string(key);
        });
    }

    ConfigCore& core() { return vpn->configCore(); }
    std::string logPath() const { return host.cacheDir + "/CoreLog.log"; }
};

inline std::string b64(const std::string& text) {
    return textcodec::base64Encode(text);
}

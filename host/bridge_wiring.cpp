/*
 * Builds the objects behind the bridge channel and connects them. A start call goes from the
 * channel through the handler to the core, which then wakes the status reporter through its
 * started hook; the settings are shared by all of them. At exit the core is stopped on the calling
 * thread before the settings are cleared.
 */
#include "bridge_wiring.h"

#include <QCoreApplication>
#include <QUuid>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bridge_contract.h"
#include "bridge_handler.h"
#include "cache_dir.h"
#include "connection_settings.h"
#include "core_control.h"
#include "core_library.h"
#include "core_warning.h"
#include "device_identity.h"
#include "method_channel.h"
#include "status_reporter.h"
#include "traffic_counter.h"
#include "tray_icon.h"

namespace {

// The machine's identity, or (where neither firmware nor system has one) an identity made up once
// per process: the caller stores whatever it receives and keeps using it.
std::string deviceIdText() {
    if (auto uuid = deviceidentity::readDeviceIdentity())
        return deviceidentity::formatUuid(*uuid);
    // Being static, it is made on the first call that needs it and stays the same until the
    // process ends.
    static const std::string madeUp =
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    return madeUp;
}

}  // namespace

// The last mention wins, in either spelling: "--ca-file a --ca-file=b" reads b. The prefix
// "--ca-file=" is 10 characters long, hence the substr. A file that cannot be opened gives an
// empty text, as no argument does.
std::string extraCaPemFromArguments(const std::vector<std::string>& arguments) {
    std::string path;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--ca-file" && i + 1 < arguments.size())
            path = arguments[i + 1];
        else if (arguments[i].rfind("--ca-file=", 0) == 0)
            path = arguments[i].substr(10);
    }
    if (path.empty())
        return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The order of the members matters: core keeps references to library and settings, and reporter
// and handler are given settings and core, so these must be built first and destroyed last.
struct BridgeWiring::Parts {
    ConnectionSettings settings;
    TundraLibrary library;
    CoreControl core{library, settings, showCoreWarning, std::cout};
    StatusReporter reporter;
    viewhost::MethodChannel channel;
    BridgeHandler handler;

    Parts(viewhost::BinaryMessenger& messenger, TrayIcon& tray,
          const std::vector<std::string>& arguments)
        : reporter(settings, core, std::cout, {.extraCaPem = extraCaPemFromArguments(arguments)},
                   StatusReporter::systemClock(), [] { return traffic::total(std::cout); }),
          channel(messenger, bridge::kChannelName),
          handler(settings, core,
                  {[&tray](bool active) { tray.setActive(active); }, deviceIdText,
                   [] { return cacheDir(); }}) {
        // Set before the handler is attached, so that the first start call already finds the hook
        // in place.
        core.setOnStarted([this] { reporter.onStart(); });
        handler.attach(channel);
    }
};

BridgeWiring::BridgeWiring(viewhost::BinaryMessenger& messenger, TrayIcon& tray,
                           const std::vector<std::string>& arguments)
    : m_parts(std::make_unique<Parts>(messenger, tray, arguments)) {}

BridgeWiring::~BridgeWiring() = default;

std::string BridgeWiring::statusLine() {
    if (!m_parts->core.isRunning())
        return "disconnected";
    return "connected to " + m_parts->settings.snapshot().SERVERNAME;
}

void BridgeWiring::stopForExit() {
    m_parts->core.stopAndWait();
    // Comes last because stopAndWait learns from the settings which core to stop.
    m_parts->settings.reset();
}

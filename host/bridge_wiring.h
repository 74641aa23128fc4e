#pragma once

#include <memory>
#include <string>
#include <vector>

namespace viewhost {
class BinaryMessenger;
}
class TrayIcon;

// Everything behind the bridge channel: the connection settings, core control with the core
// library, the status reporter and the method handler. Lives as long as the program.
class BridgeWiring {
public:
    BridgeWiring(viewhost::BinaryMessenger& messenger, TrayIcon& tray,
                 const std::vector<std::string>& arguments);
    ~BridgeWiring();

    // "connected to NAME" while the core library reports a running core, else "disconnected".
    std::string statusLine();
    // At the program's end: the connection is stopped, in order, before the process goes.
    void stopForExit();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// The text of the `--ca-file PATH` argument's file, or empty.
std::string extraCaPemFromArguments(const std::vector<std::string>& arguments);

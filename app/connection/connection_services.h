#pragma once

#include "shell/ui/app_services.h"

class ConnectionSupervisor;
class PingConfig;
class VpnManager;

// The services of the screens that talk to the host or measure latency: the shared ones plus the
// bridge client and the latency runs. Built by the module's entry point; tests build one over a
// recording host (tests/support/app_fixture.h).
struct ConnectionServices : AppServices {
    VpnManager& vpn;
    PingConfig& ping;
    // The program's connection supervisor, when one runs (the home screen shows its notices).
    ConnectionSupervisor* supervisor = nullptr;
};

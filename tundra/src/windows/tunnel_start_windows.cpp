// Windows: no tunnel engine in this build. The Windows engine needs the wintun driver, which is
// not part of it; the explicit proxy-only mode (TUNDRA_TUN=off) still answers "OK", so a
// connection then offers the core's local SOCKS/HTTP ports only.

#include <windows.h>

#include "../supervisor.h"

namespace tundra {

std::string prepareForTunnel(CoreKind, Launch&, const std::shared_ptr<ChildProcess>&) {
    return {};
}

std::string Supervisor::startTunnel(const TunnelArguments&) {
    const uint64_t ticket = m_tunnel.ticket(kTunnelKind);
    std::lock_guard operation(m_tunnel.operation);
    if (m_tunnel.cancelled(kTunnelKind, ticket))
        return cancelledText("The tunnel");
    wchar_t setting[8] = {};
    const DWORD n = GetEnvironmentVariableW(L"TUNDRA_TUN", setting, 8);
    if (n == 3 && _wcsicmp(setting, L"off") == 0)
        return "OK";
    return "The tunnel is not available on Windows in this build (it needs the wintun driver, "
           "which is not included). Set TUNDRA_TUN=off to connect through the local proxy "
           "ports only.";
}

}  // namespace tundra

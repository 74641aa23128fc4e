#pragma once

// libtundra: runs the proxy core (Xray or sing-box) and the tunnel (tundra-tun) as children.
//
// Every call may come from any thread, in any interleaving. Texts passed in are NUL-terminated
// 8-bit strings (UTF-8). A returned text belongs to the library: it lives in storage private to
// the calling thread and to that export, and stays valid until the same thread calls the same
// export again or ends. Copy it at once; never free it.
//
// A start answers "OK" only when the process really came up; any other answer is a readable error
// text (it names the core's own error line when the core said why it failed). A stop always
// answers "OK", also when nothing ran. Child processes end with the process that loaded the
// library, even when it is killed.

#include <stdint.h>

#if defined(_WIN32)
#if defined(TUNDRA_BUILDING_LIBRARY)
#define TUNDRA_API __declspec(dllexport)
#else
#define TUNDRA_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define TUNDRA_API __attribute__((visibility("default")))
#else
#define TUNDRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Programs are looked for beside the library, then in /usr/local/bin, /usr/bin and /bin (never on
// the host's PATH), and run with a clean environment. A stop that enters after a start of its
// kind wins over it: that start answers that it was cancelled.
//
// config: Base64 of the core's JSON configuration, fed to the core on its standard input. Runs
// `xray run -config stdin:` when xray is found, else `v2ray -config stdin:`. A core that is
// running (of either kind) is stopped first. Unless TUNDRA_TUN=off, the configuration is made
// ready for the tunnel first: SOCKS inbounds that do not say otherwise get UDP, and server names
// are looked up once and replaced by their address (the name stays as TLS server name and
// WebSocket/HTTP host), so that the core never needs a name look-up through its own tunnel.
TUNDRA_API const char* StartXray(const char* config);
TUNDRA_API const char* StopXray(void);

// config: Base64 of a sing-box JSON configuration; runs `sing-box run -c stdin`.
// (On Windows the programs are xray.exe, v2ray.exe and sing-box.exe beside the library.)
TUNDRA_API const char* StartSingBox(const char* config);
TUNDRA_API const char* StopSingBox(void);

// Carries the machine's traffic into the core: starts tundra-tun (from this library's folder,
// never from PATH), which makes the TUN device tovren0, routes all traffic and DNS into it and
// relays it to the core's SOCKS port. "OK" only once the device, routes and DNS are set and the
// engine runs; anything half-configured on a failure is undone.
//   appName       not used
//   socksAddr     the core's SOCKS5 inbound, "IPv4:port" or "[IPv6]:port"; waited for up to
//                 10 s, since the core starts at the same time
//   tunAddr       the device's IPv4 address (10.255.0.2)
//   tunGw         the other end of the point-to-point link, the gateway (10.255.0.1)
//   subnet        not used: prefixLength gives the tunnel network
//   dns           the machine's DNS servers while the tunnel is up, IP literals separated by
//                 commas (at least one); through systemd-resolved where it runs, else resolv.conf
//   excluded      ranges that keep the machine's own routing, "10.0.0.0/8,172.16.0.0/12"
//                 (IPv4 or IPv6 CIDR, comma-separated, may be empty)
//   prefixLength  of the tunnel network, 1..32 (30: 10.255.0.2 and 10.255.0.1 share a /30)
// Needs CAP_NET_ADMIN for tundra-tun (root, or `setcap cap_net_admin+ep tundra-tun`); without
// it the answer says so and how to grant it. With TUNDRA_TUN=off nothing runs and the answer
// is "OK" (proxy-only mode: only programs that use the SOCKS port are protected).
// On Windows (tundra.dll) the tunnel is not available: the answer says so unless TUNDRA_TUN=off.
TUNDRA_API const char* StartTun2Socks(const char* appName, const char* socksAddr,
                                      const char* tunAddr, const char* tunGw, const char* subnet,
                                      const char* dns, const char* excluded, int64_t prefixLength);
TUNDRA_API const char* StopTun2Socks(void);

// 1 while a started core process is alive, else 0.
TUNDRA_API int64_t CoreStatus(void);
// 1 while tundra-tun is alive, else 0.
TUNDRA_API int64_t TunCoreStatus(void);

#ifdef __cplusplus
}
#endif

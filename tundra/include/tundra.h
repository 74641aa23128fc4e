#pragma once

// libtundra: runs the proxy core (Xray or sing-box) and the tunnel engine as child processes.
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

#if defined(__GNUC__)
#define TUNDRA_API __attribute__((visibility("default")))
#else
#define TUNDRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// config: Base64 of the core's JSON configuration, fed to the core on its standard input. Runs
// `xray run -config stdin:` when xray is on PATH, else `v2ray -config stdin:`. A core that is
// running (of either kind) is stopped first.
TUNDRA_API const char* StartXray(const char* config);
TUNDRA_API const char* StopXray(void);

// config: Base64 of a sing-box JSON configuration; runs `sing-box run -c stdin`.
TUNDRA_API const char* StartSingBox(const char* config);
TUNDRA_API const char* StopSingBox(void);

// Routes into the core's SOCKS address through a tun2socks engine found on PATH (tun2socks,
// hev-socks5-tunnel or badvpn-tun2socks). socksAddr is "IP:port"; tunAddr and tunGw are IPv4
// addresses of the tunnel and its gateway; prefixLength is the tunnel network's prefix length
// (30 puts 10.255.0.2 and 10.255.0.1 in one /30). appName, subnet, dns and excluded are accepted
// for the caller's contract but not used by the engines run here. With the environment setting
// TUNDRA_TUN=off no engine runs and the answer is "OK".
TUNDRA_API const char* StartTun2Socks(const char* appName, const char* socksAddr,
                                      const char* tunAddr, const char* tunGw, const char* subnet,
                                      const char* dns, const char* excluded, int64_t prefixLength);
TUNDRA_API const char* StopTun2Socks(void);

// 1 while a started core process is alive, else 0.
TUNDRA_API int64_t CoreStatus(void);
// 1 while a tunnel engine process is alive, else 0.
TUNDRA_API int64_t TunCoreStatus(void);

#ifdef __cplusplus
}
#endif

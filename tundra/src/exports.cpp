// The eight C entry points. Each keeps its answer in storage of its own per calling thread, so an
// answer stays valid until the same thread calls the same export again; no exception crosses the
// C boundary.

#include <exception>
#include <string>

#include "supervisor.h"
#include "tundra.h"

namespace {

using tundra::CoreKind;
using tundra::Supervisor;

template <typename Fn>
const char* answer(std::string& storage, Fn&& fn) {
    try {
        storage = fn();
    } catch (const std::exception& e) {
        try {
            storage = std::string("tundra: internal error: ") + e.what();
        } catch (...) {
            return "tundra: out of memory";
        }
    } catch (...) {
        return "tundra: internal error";
    }
    return storage.c_str();
}

std::string text(const char* s) {
    return s != nullptr ? std::string(s) : std::string();
}

}  // namespace

extern "C" {

const char* StartXray(const char* config) {
    thread_local std::string result;
    return answer(result, [&] { return Supervisor::instance().startCore(CoreKind::Xray, config); });
}

const char* StopXray(void) {
    thread_local std::string result;
    return answer(result, [] { return Supervisor::instance().stopCore(CoreKind::Xray); });
}

const char* StartSingBox(const char* config) {
    thread_local std::string result;
    return answer(result,
                  [&] { return Supervisor::instance().startCore(CoreKind::SingBox, config); });
}

const char* StopSingBox(void) {
    thread_local std::string result;
    return answer(result, [] { return Supervisor::instance().stopCore(CoreKind::SingBox); });
}

const char* StartTun2Socks(const char* appName, const char* socksAddr, const char* tunAddr,
                           const char* tunGw, const char* subnet, const char* dns,
                           const char* excluded, int64_t prefixLength) {
    // The application name and the subnet text are not needed: the prefix length gives the
    // tunnel network.
    (void)appName;
    (void)subnet;
    thread_local std::string result;
    return answer(result, [&] {
        return Supervisor::instance().startTunnel(
            {text(socksAddr), text(tunAddr), text(tunGw), text(dns), text(excluded), prefixLength});
    });
}

const char* StopTun2Socks(void) {
    thread_local std::string result;
    return answer(result, [] { return Supervisor::instance().stopTunnel(); });
}

int64_t CoreStatus(void) {
    try {
        return Supervisor::instance().coreRunning() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int64_t TunCoreStatus(void) {
    try {
        return Supervisor::instance().tunnelRunning() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"

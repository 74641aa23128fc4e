/*
 * Forwards each call to the matching function of the linked library, turning strings into C
 * pointers on the way in and copying the answer on the way out.
 */
#include "core_library.h"

#include "tundra.h"

namespace {
// Texts returned by the library belong to it: copy them at once, never free them.
std::string copied(const char* text) {
    // A null answer becomes an empty text, since a std::string must not be built from null. For a
    // start, CoreControl takes that as a failure, because it is not "OK".
    return text ? std::string(text) : std::string();
}
}  // namespace

std::string TundraLibrary::startXray(const std::string& config) {
    return copied(StartXray(config.c_str()));
}
std::string TundraLibrary::stopXray() {
    return copied(StopXray());
}
std::string TundraLibrary::startSingBox(const std::string& config) {
    return copied(StartSingBox(config.c_str()));
}
std::string TundraLibrary::stopSingBox() {
    return copied(StopSingBox());
}
std::string TundraLibrary::startTun2Socks(const std::string& appName,
                                          const std::string& socksAddress,
                                          const std::string& tunAddress,
                                          const std::string& tunGateway, const std::string& subnet,
                                          const std::string& dns, const std::string& excluded,
                                          int64_t value) {
    // The pointers belong to the caller's strings and are valid only until this call returns.
    return copied(StartTun2Socks(appName.c_str(), socksAddress.c_str(), tunAddress.c_str(),
                                 tunGateway.c_str(), subnet.c_str(), dns.c_str(), excluded.c_str(),
                                 value));
}
std::string TundraLibrary::stopTun2Socks() {
    return copied(StopTun2Socks());
}
int64_t TundraLibrary::coreStatus() {
    return CoreStatus();
}

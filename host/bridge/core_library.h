/*
 * Separates the code that controls connections from the library behind it: CoreControl holds a
 * CoreLibrary reference and never names the linked functions. The start and stop calls answer with
 * a text, and a start has succeeded only when that text is "OK".
 */
#pragma once

#include <cstdint>
#include <string>

// The eight calls of the core library. The product binds libtundra's exports; tests count calls.
class CoreLibrary {
public:
    virtual ~CoreLibrary() = default;
    // An implementation must bear calls from several threads at once: the Xray and tun2socks
    // starts run on separate workers.
    virtual std::string startXray(const std::string& config) = 0;
    virtual std::string stopXray() = 0;
    virtual std::string startSingBox(const std::string& config) = 0;
    virtual std::string stopSingBox() = 0;
    virtual std::string startTun2Socks(const std::string& appName, const std::string& socksAddress,
                                       const std::string& tunAddress, const std::string& tunGateway,
                                       const std::string& subnet, const std::string& dns,
                                       const std::string& excluded, int64_t value) = 0;
    virtual std::string stopTun2Socks() = 0;
    // CoreControl reads 1 as running and other values as not running. It asks on its caller's
    // thread, so waiting here would hold that thread up.
    virtual int64_t coreStatus() = 0;
};

// The library linked at load time.
class TundraLibrary final : public CoreLibrary {
public:
    std::string startXray(const std::string& config) override;
    std::string stopXray() override;
    std::string startSingBox(const std::string& config) override;
    std::string stopSingBox() override;
    std::string startTun2Socks(const std::string& appName, const std::string& socksAddress,
                               const std::string& tunAddress, const std::string& tunGateway,
                               const std::string& subnet, const std::string& dns,
                               const std::string& excluded, int64_t value) override;
    std::string stopTun2Socks() override;
    int64_t coreStatus() override;
};

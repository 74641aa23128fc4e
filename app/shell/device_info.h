#pragma once

#include <string>

// What the operating system says about the machine and its user, for the user agent. A value the
// platform does not have is the empty text.
struct DeviceInfo {
    std::string productName;
    std::string displayVersion;
    std::string registeredOwner;
    std::string userName;
    std::string computerName;
    std::string productId;
};

DeviceInfo currentDeviceInfo();

// Reads NAME and VERSION_ID from os-release text ("KEY=value" lines, values optionally quoted).
DeviceInfo parseOsRelease(const std::string& osReleaseText);

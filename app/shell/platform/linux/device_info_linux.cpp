// Linux: product name and version from os-release, the user from the account database, the
// computer name from the host name. Windows' registered owner and product id have no counterpart.

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "shell/device_info.h"

DeviceInfo currentDeviceInfo() {
    std::string text;
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream f(path);
        if (f) {
            std::stringstream ss;
            ss << f.rdbuf();
            text = ss.str();
            break;
        }
    }
    DeviceInfo info = parseOsRelease(text);

    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        info.userName = found->pw_name;

    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        info.computerName = host;
    return info;
}

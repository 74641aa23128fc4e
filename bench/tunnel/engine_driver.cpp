// Runs the packet engine on an existing TUN device, for measurements and trials by hand:
//   tunnel_engine_driver --tun NAME --socks HOST:PORT --address A.B.C.D [--mtu N]
// The device (e.g. from `ip tuntap add dev NAME mode tun`) and its routes are set up outside.
// Prints "ready" once the device is open; SIGTERM or SIGINT stops it.

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine.h"

namespace {

int g_stopWrite = -1;

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_stopWrite, &byte, 1);
}

int openTun(const std::string& name) {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    ::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tun, socks, address;
    int mtu = 1500;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--tun")
            tun = argv[i + 1];
        else if (key == "--socks")
            socks = argv[i + 1];
        else if (key == "--address")
            address = argv[i + 1];
        else if (key == "--mtu")
            mtu = std::atoi(argv[i + 1]);
    }
    const auto colon = socks.rfind(':');
    if (tun.empty() || colon == std::string::npos || address.empty()) {
        std::fprintf(stderr, "usage: %s --tun NAME --socks HOST:PORT --address A.B.C.D [--mtu N]\n",
                     argv[0]);
        return 2;
    }
    tundra::engine::Options options;
    options.socksHost = socks.substr(0, colon);
    if (options.socksHost.size() > 2 && options.socksHost.front() == '[')
        options.socksHost = options.socksHost.substr(1, options.socksHost.size() - 2);
    options.socksPort = static_cast<uint16_t>(std::atoi(socks.c_str() + colon + 1));
    options.tunAddress = address;
    options.mtu = mtu;

    const int fd = openTun(tun);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open the TUN device %s: %s\n", tun.c_str(), ::strerror(errno));
        return 1;
    }
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0)
        return 1;
    g_stopWrite = stop[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    std::printf("ready\n");
    std::fflush(stdout);
    std::string error;
    const int result = tundra::engine::run(fd, options, stop[0], &error);
    if (result != 0)
        std::fprintf(stderr, "engine: %s\n", error.c_str());
    ::close(fd);
    return result;
}

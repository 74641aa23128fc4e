/*
 * Opens /dev/net/tun, binds the descriptor to a named TUN device and, on request, turns on packet
 * headers and segmentation offload. The name is checked before anything is opened, and a later
 * fatal failure closes the descriptor, so the caller owns one only on success.
 */
#include "tun_device.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tundra::net {

int openTun(const std::string& name, std::string* error, bool offload, bool* offloaded) {
    if (offloaded)
        *offloaded = false;
    if (name.empty() || name.size() >= IFNAMSIZ) {
        *error = "invalid device name " + name;
        return -1;
    }
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("The tunnel could not open /dev/net/tun: ") + std::strerror(errno);
        return -1;
    }
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI | (offload ? IFF_VNET_HDR : 0);
    // The request is zeroed and the name shorter than the field, so a final zero remains.
    std::memcpy(request.ifr_name, name.c_str(), name.size());
    if (::ioctl(fd, TUNSETIFF, &request) != 0) {
        // Saved first, since close() may overwrite errno.
        const int e = errno;
        ::close(fd);
        *error = "The tunnel could not create the device " + name + ": " + std::strerror(e);
        return -1;
    }
    if (offload) {
        int size = 10;  // struct virtio_net_hdr
        if (::ioctl(fd, TUNSETVNETHDRSZ, &size) != 0) {
            const int e = errno;
            ::close(fd);
            *error = "The tunnel could not set up the device " + name + ": " + std::strerror(e);
            return -1;
        }
        // Without it the header stays and says nothing: the kernel then hands over whole packets.
        if (::ioctl(fd, TUNSETOFFLOAD, TUN_F_CSUM | TUN_F_TSO4) == 0 && offloaded)
            *offloaded = true;
    }
    return fd;
}

}  // namespace tundra::net

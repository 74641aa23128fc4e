#pragma once

#include <string>

namespace tundra::net {

// Opens a new TUN device `name` (IFF_TUN | IFF_NO_PI, not persistent: it goes away with the last
// descriptor, so a killed tunnel leaves no device behind). Gives the descriptor, or -1 and a
// sentence in *error.
//
// With `offload`, each packet read or written starts with a struct virtio_net_hdr, and the kernel
// is told the reader completes TCP/UDP checksums and takes TCP segments up to 64 KiB (TSO):
// `*offloaded` says whether it agreed (the header is there either way).
int openTun(const std::string& name, std::string* error, bool offload = false,
            bool* offloaded = nullptr);

}  // namespace tundra::net

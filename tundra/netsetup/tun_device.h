#pragma once

#include <string>

namespace tundra::net {

// Opens a new TUN device `name` (IFF_TUN | IFF_NO_PI, not persistent: it goes away with the last
// descriptor, so a killed tunnel leaves no device behind). Gives the descriptor, or -1 and a
// sentence in *error.
int openTun(const std::string& name, std::string* error);

}  // namespace tundra::net

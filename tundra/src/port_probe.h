#pragma once

#include <string>

#include "launch_plan.h"

namespace tundra {

// True when something accepts a TCP connection on the endpoint within a short wait (200 ms).
bool accepts(const Endpoint& endpoint);

// "127.0.0.1:1080" or "[::1]:1080", for texts.
inline std::string describe(const Endpoint& e) {
    return e.host.find(':') != std::string::npos ? "[" + e.host + "]:" + std::to_string(e.port)
                                                 : e.host + ":" + std::to_string(e.port);
}

}  // namespace tundra

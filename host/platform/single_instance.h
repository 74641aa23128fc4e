#pragma once

#include <memory>

// The single-instance guard, apart from platform.h because it needs no Qt (the Windows layer
// build tests it without Qt).
namespace platform {

// Held for the life of the process. The system releases it when the process ends, however it
// ends, so a crashed copy never blocks the next start.
class SingleInstanceGuard {
public:
    virtual ~SingleInstanceGuard() = default;
};

// The guard of this user's copy of the program, or nullptr when another copy holds it (or,
// on Linux, when the user's folder for it is not safe to use).
std::unique_ptr<SingleInstanceGuard> acquireSingleInstanceGuard();

}  // namespace platform

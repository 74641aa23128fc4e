#pragma once

#include <functional>

namespace tundra {

// Runs `task` on the library's one long-lived thread and waits for it to finish. Children are
// forked there: Linux sends the kill-on-parent-death signal when the forking *thread* ends, so
// forking on the caller's short-lived worker thread would kill the core as soon as the worker
// returned. The thread lives as long as the process. Throws std::system_error when the thread
// cannot be created; rethrows what the task throws.
void runOnForkThread(const std::function<void()>& task);

}  // namespace tundra

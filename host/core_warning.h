#pragma once

#include <string>

// Shows a core start failure as a warning box (message, caption) on the GUI thread. Called from
// a worker, it returns when the user has closed the box; only that worker waits. Called on the
// GUI thread itself (a worker that could not be launched), the box comes up on the next turn of
// the event loop and the call returns at once.
void showCoreWarning(const std::string& message, const std::string& caption);

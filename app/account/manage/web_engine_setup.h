#pragma once

// Prepares the process for the embedded browser before its engine starts: Chromium refuses to run
// its sandbox as root, so a root process turns the sandbox off (the engine reads the variable).
void prepareWebEngine();

#pragma once

// The program: takes the single-instance guard, creates the window with the UI module in it, adds
// the tray icon and runs the event loop until "Exit". Returns the process's exit code.
int runTovren(int argc, char** argv);

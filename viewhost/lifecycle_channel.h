#pragma once

// The host's notices to the UI module about the program's life, on their own channel of the
// shared messenger in the standard method encoding. The module installs the handler; the host
// calls.
namespace viewhost::lifecycle {

// ending {reason: text} -> null
// The program is about to end on the system's request ("SIGTERM", "SIGINT", "SIGHUP", the
// session's end) or the user's ("exit", "close"). The host has already stopped the connection's
// cores when it calls. The module winds down what it keeps about the connection and answers; the
// host waits at most kEndingWaitMs for the answer and ends the program either way, so an answer
// that comes later is lost.
inline constexpr char kChannel[] = "tovren/lifecycle";
inline constexpr char kEnding[] = "ending";
inline constexpr int kEndingWaitMs = 2000;

}  // namespace viewhost::lifecycle

#pragma once

#include <string>

// The program's per-user folder: the working folder handed to the UI module (CacheDir; the core
// writes its log there), and beside it the single-instance lock and the control socket. Linux:
// $XDG_RUNTIME_DIR/Tovren, else ~/.cache/Tovren. Windows: the temporary folder + Tovren.
// "ERROR" when it cannot be made or is not safe to use.
std::string cacheDir();

// The folder "Tovren" inside `base` (UTF-8), created when missing. "ERROR" when it cannot be
// made or is not safe to use. Linux: created private (0700); an existing one is used only when
// lstat shows a directory, not a link, owned by this user: another user's folder or a planted
// link would let others read the core's log or make it write elsewhere. Windows: an existing one
// only when it is a directory and not a junction or link.
std::string cacheDirIn(const std::string& base);

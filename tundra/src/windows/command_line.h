#pragma once

#include <string>
#include <vector>

namespace tundra {

// One command line that the C runtime (and CommandLineToArgvW) splits back into exactly these
// arguments: each is quoted when it is empty or holds a space, tab or quote; backslashes are
// doubled only before a quote.
std::wstring commandLine(const std::vector<std::wstring>& arguments);

// An environment block for CreateProcessW: "NAME=value" entries sorted by name without regard to
// case, each ended by a NUL, the block by a second NUL.
std::wstring environmentBlock(const std::vector<std::wstring>& entries);

}  // namespace tundra

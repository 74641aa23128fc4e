#pragma once

#include <string>

// The per-user working folder: the temporary folder + "Tovren". An existing object of that name
// (even a plain file) is answered as it is; one that cannot be created gives "ERROR".
std::string cacheDirIn(const std::string& temporaryFolder);

#pragma once

#include <string>
#include <vector>

// Where the library looks for the programs it runs, and what environment they get. Neither comes
// from the host's environment: a PATH or variable set for the host must not choose or steer the
// programs the library starts. program_location.cpp is Linux, windows/ has Windows.
namespace tundra {

// The folder of the file this library was loaded from; "" when it cannot be told.
std::string libraryFolder();

// The folders searched for the cores and the tunnel engine, as a list that findProgram
// (launch_plan.h) takes. Linux: libraryFolder(), then /usr/local/bin, /usr/bin and /bin.
// Windows: libraryFolder() alone (the cores ship beside the program).
std::string programSearchPath();

// The program that keeps each child from outliving this process (Linux: tundra-keeper beside
// the library); "" where the system does that by itself (Windows: job objects).
std::string keeperProgram();

// The environment of the children, from this process's own.
std::vector<std::string> childEnvironment();

// The complete environment of a child from a NULL-terminated "NAME=value" array: a fixed PATH
// of system folders, the home folder and locale (Linux) or the system and profile folders
// (Windows), and the cores' asset location settings where the host has them. Everything else
// stays behind.
std::vector<std::string> childEnvironment(const char* const* hostEnvironment);

}  // namespace tundra

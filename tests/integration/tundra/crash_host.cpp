// A stand-in for the program that loads libtundra: starts a core from a short-lived worker thread,
// as the program does, prints "OK <core pid>" (or "ERR <text>") and waits to be killed.
#include <unistd.h>

#include <dirent.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tundra.h"

namespace {

// The first process whose parent is this one.
long childPid() {
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return 0;
    long found = 0;
    while (dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat("/proc/" + name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (parent == getpid()) {
            found = std::stol(name);
            break;
        }
    }
    closedir(proc);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <Base64 core configuration>\n", argv[0]);
        return 2;
    }
    std::string result;
    std::thread([&] { result = StartXray(argv[1]); }).join();
    if (result != "OK") {
        std::printf("ERR %s\n", result.c_str());
        return 1;
    }
    std::printf("OK %ld\n", childPid());
    std::fflush(stdout);
    for (;;)
        pause();
}

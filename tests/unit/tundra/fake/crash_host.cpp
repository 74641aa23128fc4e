// A stand-in for the program that loads libtundra: loads the library given (a copy in a folder
// of its own, with the programs it is to run beside it), starts an Xray core from a short-lived
// worker thread as the program does, prints "OK <core pid>" (or "ERR <text>") and waits to be
// killed.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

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
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <libtundra> <Base64 core configuration>\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    using Start = const char* (*)(const char*);
    const auto start = library ? reinterpret_cast<Start>(dlsym(library, "StartXray")) : nullptr;
    if (start == nullptr) {
        std::printf("ERR cannot load %s\n", argv[1]);
        return 1;
    }
    std::string result;
    std::thread([&] { result = start(argv[2]); }).join();
    if (result != "OK") {
        std::printf("ERR %s\n", result.c_str());
        return 1;
    }
    std::printf("OK %ld\n", childPid());
    std::fflush(stdout);
    for (;;)
        pause();
}

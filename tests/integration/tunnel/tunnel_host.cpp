// A stand-in for the program that loads libtundra, run inside a test's network namespace. It reads
// one command per line on standard input, calls the library from short-lived worker threads as
// the program does, and answers one line per call:
//   start <Base64 core configuration>\t<StartTun2Socks arguments 2..8, tab-separated>
//        StartXray and StartTun2Socks at the same time -> "xray <answer>", "tun <answer>"
//   tun <arguments 2..8>     StartTun2Socks alone       -> "tun <answer>"
//   stop                     StopXray and StopTun2Socks at the same time -> "stopped"
//   status                   -> "status <CoreStatus> <TunCoreStatus>"
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tundra.h"

namespace {

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            return out;
        start = tab + 1;
    }
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Arguments 2..8 of StartTun2Socks from six texts and the prefix length.
std::string startTunnel(const std::vector<std::string>& a, size_t from) {
    if (a.size() < from + 6)
        return "bad command";
    return StartTun2Socks("Tovren", a[from].c_str(), a[from + 1].c_str(), a[from + 2].c_str(),
                          "255.255.255.0", a[from + 3].c_str(), a[from + 4].c_str(),
                          std::stoll(a[from + 5]));
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        const size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "start") {
            const auto a = fields(rest);
            std::string core, tunnel;
            std::thread x([&] { core = StartXray(a[0].c_str()); });
            std::thread t([&] { tunnel = startTunnel(a, 1); });
            x.join();
            t.join();
            say("xray " + core);
            say("tun " + tunnel);
        } else if (verb == "tun") {
            std::string tunnel;
            std::thread([&] { tunnel = startTunnel(fields(rest), 0); }).join();
            say("tun " + tunnel);
        } else if (verb == "stop") {
            std::thread x([] { StopXray(); });
            std::thread t([] { StopTun2Socks(); });
            x.join();
            t.join();
            say("stopped");
        } else if (verb == "status") {
            say("status " + std::to_string(CoreStatus()) + " " + std::to_string(TunCoreStatus()));
        } else {
            say("unknown " + verb);
        }
    }
    return 0;
}

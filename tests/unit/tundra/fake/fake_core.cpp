// Stands in for a proxy core or tunnel engine in the library's tests. It reads its standard input
// to the end, records its arguments, environment and input in "records" beside itself (when that
// folder exists), and then behaves as the "fake" object of the JSON it was given says:
//   "say": text        a line on standard error
//   "spam": bytes      that much output on standard output before anything else
//   "exit": code       exit at once with that code (after "say")
//   "ignoreTerm": true ignore SIGTERM
//   "listen": port     listen on 127.0.0.1:port, after "listenDelayMs"
// and then waits until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Arguments, "--", environment, "--", input.
void record(int argc, char** argv, const std::string& input) {
    const std::string self = argv[0];
    const size_t slash = self.rfind('/');
    if (slash == std::string::npos)
        return;
    const std::string dir = self.substr(0, slash) + "/records";
    if (access(dir.c_str(), W_OK) != 0)
        return;
    const std::string path = dir + "/" + self.substr(slash + 1) + "." + std::to_string(getpid());
    {
        std::ofstream out(path + ".tmp", std::ios::binary);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
        out << "--\n";
        for (char** e = environ; *e != nullptr; ++e)
            out << *e << '\n';
        out << "--\n" << input;
    }
    std::rename((path + ".tmp").c_str(), path.c_str());
}

void listenOn(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
        std::fprintf(stderr, "Failed to start: cannot listen on %d\n", port);
        std::exit(3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    record(argc, argv, input);
    const auto doc = nlohmann::json::parse(input, nullptr, false);
    const auto fake =
        doc.is_object() && doc.contains("fake") ? doc["fake"] : nlohmann::json::object();

    if (fake.value("ignoreTerm", false))
        signal(SIGTERM, SIG_IGN);
    if (const int spam = fake.value("spam", 0); spam > 0) {
        const std::string line(99, 'x');
        for (int written = 0; written < spam; written += 100)
            std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    if (fake.contains("say")) {
        std::fprintf(stderr, "%s\n", fake["say"].get<std::string>().c_str());
        std::fflush(stderr);
    }
    if (fake.contains("exit"))
        return fake["exit"].get<int>();
    if (fake.contains("listen")) {
        usleep(static_cast<useconds_t>(fake.value("listenDelayMs", 0)) * 1000);
        listenOn(fake["listen"].get<int>());
    }
    for (;;)
        pause();
}

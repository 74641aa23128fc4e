// A stand-in for systemd-resolved's per-link D-Bus calls on a private bus: it takes the name
// org.freedesktop.resolve1, prints one line per call (arguments decoded) and answers success.
//   fake_resolved <bus address>
#include <arpa/inet.h>
#include <systemd/sd-bus.h>

#include <cstdio>
#include <string>

namespace {

// The line is flushed before the reply goes out, so it is already in the pipe when the caller's
// method returns. The empty signature is a reply without values.
int reply(sd_bus_message* m, const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return sd_bus_reply_method_return(m, "");
}

// The reads must follow the signature ia(iay) in order: the link index, then an array of structs
// that each hold an address family and the raw address bytes.
int setLinkDns(sd_bus_message* m, void*, sd_bus_error*) {
    int32_t index = 0;
    if (sd_bus_message_read(m, "i", &index) < 0 ||
        sd_bus_message_enter_container(m, 'a', "(iay)") < 0)
        return -EINVAL;
    std::string line = "SetLinkDNS " + std::to_string(index);
    // Entering a struct returns 0 at the end of the array, which ends the loop.
    while (sd_bus_message_enter_container(m, 'r', "iay") > 0) {
        int32_t family = 0;
        const void* bytes = nullptr;
        size_t size = 0;
        if (sd_bus_message_read(m, "i", &family) < 0 ||
            sd_bus_message_read_array(m, 'y', &bytes, &size) < 0)
            return -EINVAL;
        char text[INET6_ADDRSTRLEN] = "?";
        // inet_ntop reads 4 or 16 bytes depending on the family, so the length is checked first;
        // any other pairing prints "?".
        if ((family == AF_INET && size == 4) || (family == AF_INET6 && size == 16))
            inet_ntop(family, bytes, text, sizeof text);
        line += " " + std::string(text);
        // The struct has to be left before the next element can be entered.
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    return reply(m, line);
}

int setLinkDomains(sd_bus_message* m, void*, sd_bus_error*) {
    int32_t index = 0;
    if (sd_bus_message_read(m, "i", &index) < 0 ||
        sd_bus_message_enter_container(m, 'a', "(sb)") < 0)
        return -EINVAL;
    std::string line = "SetLinkDomains " + std::to_string(index);
    const char* domain = nullptr;
    // sd-bus stores a D-Bus boolean in an int, so a bool here would be overrun.
    int routing = 0;
    // A routing domain gets a leading "~": the pair ("." and true) prints as " ~.".
    while (sd_bus_message_read(m, "(sb)", &domain, &routing) > 0)
        line += std::string(" ") + (routing ? "~" : "") + domain;
    sd_bus_message_exit_container(m);
    return reply(m, line);
}

int setLinkDefaultRoute(sd_bus_message* m, void*, sd_bus_error*) {
    int32_t index = 0;
    int enable = 0;
    if (sd_bus_message_read(m, "ib", &index, &enable) < 0)
        return -EINVAL;
    return reply(m, "SetLinkDefaultRoute " + std::to_string(index) + (enable ? " yes" : " no"));
}

int revertLink(sd_bus_message* m, void*, sd_bus_error*) {
    int32_t index = 0;
    if (sd_bus_message_read(m, "i", &index) < 0)
        return -EINVAL;
    return reply(m, "RevertLink " + std::to_string(index));
}

// sd-bus compares a call's signature with the one listed here before it runs the handler, so a
// caller sending other types gets an error and no line is printed.
const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetLinkDNS", "ia(iay)", "", setLinkDns, 0),
    SD_BUS_METHOD("SetLinkDomains", "ia(sb)", "", setLinkDomains, 0),
    SD_BUS_METHOD("SetLinkDefaultRoute", "ib", "", setLinkDefaultRoute, 0),
    SD_BUS_METHOD("RevertLink", "i", "", revertLink, 0),
    SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    sd_bus* bus = nullptr;
    // The address and the client flag must be set before the start, and the object is added before
    // the name is requested, so whoever finds the name also finds its methods.
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, argv[1]) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/resolve1",
                                 "org.freedesktop.resolve1.Manager", kManager, nullptr) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.resolve1", 0) < 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    while (true) {
        // A positive result means something was handled and more may be queued, so the loop waits
        // only after 0.
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0)
            return 1;
        if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0)
            return 1;
    }
}

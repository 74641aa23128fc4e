/*
 * Works out whether the tunnel program will hold CAP_NET_ADMIN once started, and reads what that
 * program answers. readRightFacts() collects the facts from the kernel and the file system;
 * networkRightProblem() turns them into "" or a text for the user without any system call of its
 * own. readTunAnswer() separately scans output lines for the program's verdict.
 */
#include "tunnel_launch.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <strings.h>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "program_location.h"

namespace tundra {

namespace {

// The capability attribute is stored little-endian whatever the machine: bytes 01 00 00 02 give
// 0x02000001, revision 2 with the effective flag. The caller must make sure that at + 4 bytes
// exist.
uint32_t le32(const std::string& bytes, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// True when the attribute grants CAP_NET_ADMIN as permitted and raises it at exec.
bool grantsNetAdmin(const std::string& attribute) {
    if (attribute.size() < 4)
        return false;
    const uint32_t magic = le32(attribute, 0);
    const uint32_t revision = magic & VFS_CAP_REVISION_MASK;
    // Each revision has its own length. An unknown one gives 0 and counts as not granting the
    // right.
    const size_t needed = revision == VFS_CAP_REVISION_1   ? XATTR_CAPS_SZ_1
                          : revision == VFS_CAP_REVISION_2 ? XATTR_CAPS_SZ_2
                          : revision == VFS_CAP_REVISION_3 ? XATTR_CAPS_SZ_3
                                                           : 0;
    if (needed == 0 || attribute.size() < needed || (magic & VFS_CAP_FLAGS_EFFECTIVE) == 0)
        return false;
    // CAP_NET_ADMIN is number 12, so the bit tested is 0x1000 in the first permitted word.
    const uint32_t permitted = le32(attribute, 4);  // capabilities 0..31 of the first set
    return (permitted & (1u << CAP_NET_ADMIN)) != 0;
}

}  // namespace

bool tunnelSwitchedOff() {
    // Case does not matter, so "OFF" works too; unset or any other value leaves the tunnel on.
    const char* setting = std::getenv("TUNDRA_TUN");
    return setting != nullptr && ::strcasecmp(setting, "off") == 0;
}

std::string tunProgramBesideLibrary() {
    const std::string folder = libraryFolder();
    return folder.empty() ? std::string() : folder + "/tundra-tun";
}

RightFacts readRightFacts(const std::string& program) {
    RightFacts f;
    f.root = ::geteuid() == 0;
    // prctl gives -1 on error, so comparing with 1 makes a failed query count as "no".
    f.inBoundingSet = ::prctl(PR_CAPBSET_READ, CAP_NET_ADMIN, 0, 0, 0) == 1;
    f.ambient = ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, CAP_NET_ADMIN, 0, 0) == 1;
    f.noNewPrivileges = ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1;
    struct statvfs fs {};
    f.nosuidMount = ::statvfs(program.c_str(), &fs) == 0 && (fs.f_flag & ST_NOSUID) != 0;
    char buffer[64];
    // The longest known revision takes 24 bytes, so 64 is ample. With no attribute or an error, n
    // is not positive and fileCapabilities stays unset.
    const ssize_t n = ::getxattr(program.c_str(), "security.capability", buffer, sizeof buffer);
    if (n > 0)
        f.fileCapabilities = std::string(buffer, static_cast<size_t>(n));
    return f;
}

std::string networkRightProblem(const RightFacts& f, const std::string& program) {
    const std::string grant = "Grant it once with \"sudo setcap cap_net_admin+ep " + program +
                              "\", or set TUNDRA_TUN=off to use only the local proxy port.";
    // Comes first because the bounding set also limits what root gains at exec.
    if (!f.inBoundingSet)
        return "The tunnel needs the network administration right (CAP_NET_ADMIN), which this "
               "session may not gain at all (it is outside its capability bounding set).";
    // Root and ambient rights reach the child without file capabilities, so the checks below do
    // not apply to them.
    if (f.root || f.ambient)
        return {};
    if (!f.fileCapabilities || !grantsNetAdmin(*f.fileCapabilities))
        return "The tunnel needs the network administration right (CAP_NET_ADMIN) to set up its "
               "device, routes and DNS, and " +
               program + " does not have it. " + grant;
    // Under no_new_privs, exec ignores file capabilities, so a correct grant on the file has no
    // effect.
    if (f.noNewPrivileges)
        return "The tunnel needs the network administration right (CAP_NET_ADMIN): " + program +
               " has it, but this session forbids gaining rights (no_new_privs, as in many "
               "sandboxes). Start Tovren outside the sandbox, or set TUNDRA_TUN=off to use only "
               "the local proxy port.";
    if (f.nosuidMount)
        return "The tunnel needs the network administration right (CAP_NET_ADMIN): " + program +
               " has it, but its file system is mounted nosuid, which ignores it. Install Tovren "
               "on another file system, or set TUNDRA_TUN=off to use only the local proxy port.";
    return {};
}

// Both fields can be set by one output, and a later error line replaces an earlier one. "error: no
// device" gives "no device", as the prefix is 7 characters long.
TunAnswer readTunAnswer(const std::vector<std::string>& lines) {
    TunAnswer answer;
    for (const std::string& line : lines) {
        if (line == "ready")
            answer.ready = true;
        else if (line.rfind("error: ", 0) == 0)
            answer.error = line.substr(7);
    }
    return answer;
}

}  // namespace tundra

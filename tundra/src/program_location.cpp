/*
 * Decides where child programs come from and which environment they get. libraryFolder() asks the
 * loader where this code lives, and programSearchPath() and keeperProgram() build on its answer.
 * findProgram() walks such a list and returns the first usable file. childEnvironment() copies a
 * short list of names from the host's variables and sets PATH itself.
 */
#include "program_location.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "launch_plan.h"

extern char** environ;

namespace tundra {

namespace {
constexpr const char* kSystemFolders = "/usr/local/bin:/usr/bin:/bin";
}  // namespace

std::string libraryFolder() {
    // dladdr names the loaded object that contains the given address, here this function's own.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&libraryFolder), &info) == 0 ||
        info.dli_fname == nullptr)
        return {};
    // The real file: programs are installed beside it, not beside a link to it.
    char real[PATH_MAX];
    if (::realpath(info.dli_fname, real) == nullptr)
        return {};
    const std::string file = real;
    // "/opt/app/lib.so" gives "/opt/app". A file directly in "/" gives "", which callers treat as
    // an unknown folder.
    return file.substr(0, file.rfind('/'));
}

std::optional<std::string> findProgram(std::string_view name, std::string_view pathList) {
    // A slash in the name could lead out of the listed folders, so such names are refused.
    if (name.empty() || name.find('/') != std::string_view::npos)
        return std::nullopt;
    size_t start = 0;
    // For "/a:/b", start goes 0, 3, 6 and the loop ends because 6 is past the size 5. An empty
    // list makes one pass, whose empty entry is skipped.
    while (start <= pathList.size()) {
        size_t end = pathList.find(':', start);
        if (end == std::string_view::npos)
            end = pathList.size();
        const std::string_view dir = pathList.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir.front() != '/')
            continue;
        std::string candidate(dir);
        if (candidate.back() != '/')
            candidate.push_back('/');
        candidate.append(name);
        struct stat st {};
        // The regular-file test matters because X_OK also succeeds on a directory that may be
        // entered. stat follows links, so a link to a program is accepted.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::string programSearchPath() {
    const std::string own = libraryFolder();
    return own.empty() ? std::string(kSystemFolders) : own + ":" + kSystemFolders;
}

std::string keeperProgram() {
    const std::string own = libraryFolder();
    return own.empty() ? std::string() : own + "/tundra-keeper";
}

std::vector<std::string> childEnvironment() {
    return childEnvironment(environ);
}

std::vector<std::string> childEnvironment(const char* const* hostEnvironment) {
    // Passed on as the host has them: the home folder and the locale for the programs' own
    // files and messages, and where Xray/v2ray find their geoip/geosite data.
    static constexpr std::array<std::string_view, 8> kKept = {"HOME",
                                                              "LANG",
                                                              "LC_ALL",
                                                              "LC_CTYPE",
                                                              "V2RAY_LOCATION_ASSET",
                                                              "XRAY_LOCATION_ASSET",
                                                              "v2ray.location.asset",
                                                              "xray.location.asset"};
    std::vector<std::string> out;
    out.push_back(std::string("PATH=") + kSystemFolders);
    std::array<bool, kKept.size()> seen{};
    for (const char* const* e = hostEnvironment; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const size_t equals = entry.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view name = entry.substr(0, equals);
        for (size_t i = 0; i < kKept.size(); ++i) {
            // The first accepted entry of a name wins; later duplicates are ignored. Names are
            // compared with exact case.
            if (name != kKept[i] || seen[i])
                continue;
            // Only an absolute home folder; a relative one would depend on the current folder.
            if (name == "HOME" && (entry.size() == equals + 1 || entry[equals + 1] != '/'))
                break;
            // Set after the HOME check, so a rejected relative HOME leaves room for a later
            // absolute one or for the fallback below.
            seen[i] = true;
            out.emplace_back(entry);
            break;
        }
    }
    // Index 0 is HOME in kKept, so that name must stay first. Without a usable HOME, the folder
    // comes from the effective user's account entry.
    if (!seen[0]) {
        passwd entry{};
        passwd* found = nullptr;
        std::array<char, 4096> buffer{};
        // getpwuid_r returns 0 even when the user has no entry, so found must be checked too. If
        // the lookup fails, the child gets no HOME.
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
            out.push_back(std::string("HOME=") + found->pw_dir);
    }
    return out;
}

}  // namespace tundra

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "../../bridge/cache_dir.h"

std::string cacheDirIn(const std::string& base) {
    const std::string path = base + "/Tovren";
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return "ERROR";
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid())
        return "ERROR";
    return path;
}

std::string cacheDir() {
    // The session's runtime folder: private to the user, on a memory file system, gone at
    // log-out.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return cacheDirIn(runtime);
    std::string home;
    if (const char* fromEnv = std::getenv("HOME"); fromEnv && fromEnv[0] == '/')
        home = fromEnv;
    else if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir)
        home = user->pw_dir;
    if (home.empty())
        return "ERROR";
    // A missing ~/.cache is made as the base directory rules ask: private.
    const std::string cache = home + "/.cache";
    if (::mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
        return "ERROR";
    return cacheDirIn(cache);
}

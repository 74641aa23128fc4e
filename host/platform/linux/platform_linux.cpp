#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "../platform.h"
#include "cache_dir.h"
#include "standard_codec.h"

namespace platform {

namespace {

// An exclusive flock on a file in the user's private folder: the kernel drops it with the process.
class FlockGuard final : public SingleInstanceGuard {
public:
    explicit FlockGuard(int fd) : m_fd(fd) {}
    ~FlockGuard() override { ::close(m_fd); }

private:
    int m_fd;
};

// A file in the user's private folder, or empty when that folder is not safe to use.
QString inUserFolder(const char* name) {
    const std::string folder = cacheDir();
    if (folder == "ERROR")
        return {};
    return QFile::decodeName(QByteArray::fromStdString(folder)) + QLatin1Char('/') +
           QLatin1String(name);
}

}  // namespace

std::unique_ptr<SingleInstanceGuard> acquireSingleInstanceGuard() {
    // In the user's own folder, where no other user can take or hold the lock. The lock file is
    // only ever locked, never written, and a link planted in its place is not followed.
    const QString path = inUserFolder("Tovren.lock");
    if (path.isEmpty())
        return nullptr;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FlockGuard>(fd);
}

QString instanceSocketName() {
    return inUserFolder("Tovren.socket");
}

bool isOwnInstanceSocket(const QString& name) {
    struct stat status {};
    return ::lstat(QFile::encodeName(name).constData(), &status) == 0 && S_ISSOCK(status.st_mode) &&
           status.st_uid == ::geteuid();
}

ProcessSetup::ProcessSetup() = default;
ProcessSetup::~ProcessSetup() = default;

std::vector<std::string> programArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i] ? argv[i] : "";
        arguments.push_back(viewhost::isValidUtf8(argument) ? std::move(argument) : std::string());
    }
    return arguments;
}

void followTitleBarTheme(QWindow&) {}

}  // namespace platform

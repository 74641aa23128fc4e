#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "../platform.h"
#include "standard_codec.h"

namespace platform {

namespace {

// An exclusive flock on a file in the temporary folder: the kernel drops it with the process.
class FlockGuard final : public SingleInstanceGuard {
public:
    explicit FlockGuard(int fd) : m_fd(fd) {}
    ~FlockGuard() override { ::close(m_fd); }

private:
    int m_fd;
};

}  // namespace

std::unique_ptr<SingleInstanceGuard> acquireSingleInstanceGuard() {
    // The temporary folder is also where the working folder lives. The lock file is only ever
    // locked, never written, and a link planted in its place is not followed.
    const QByteArray path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/Tovren.lock"));
    const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FlockGuard>(fd);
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

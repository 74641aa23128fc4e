/*
 * Keeps a crash-resistant journal of changes and a few small files in a private folder chosen by
 * network namespace. openAt() creates or checks the base folder, then the folder of the namespace,
 * and takes an flock that lasts until the object is destroyed. A caller reads recorded() to undo
 * what an earlier run left, calls record() before each new change and clear() once all is undone.
 * The file operations work relative to m_dir, so they stay in the checked folder even if its path
 * is later renamed.
 */
#include "state_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tundra::net {

namespace {

constexpr const char* kJournal = "changes";
constexpr const char* kLock = "lock";
// readAll() gives nothing at all for a file beyond this size, rather than its first part.
constexpr size_t kMaxFile = 256 * 1024;

std::string errnoText(int e) {
    return std::strerror(e);
}

// Opens `name` below `parent` as a folder that only we own, creating it when `create`. A link,
// a folder of another owner or one that others may enter is refused.
int privateFolder(int parent, const char* name, bool create, std::string* error,
                  const std::string& shown) {
    // A folder that already exists is fine here, since the checks below apply to old and new ones
    // alike.
    if (create && ::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
        *error = "cannot create " + shown + ": " + errnoText(errno);
        return -1;
    }
    // O_NOFOLLOW refuses a link in the last part of the path, and the checks run on the opened
    // descriptor, so what is checked is what gets used.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open " + shown + ": " + errnoText(errno);
        return -1;
    }
    struct stat st {};
    // Any permission bit for group or others is enough to refuse: for mode 0750, 0750 & 077 is
    // 050.
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        ::close(fd);
        *error = shown + " is not a private folder of this user";
        return -1;
    }
    return fd;
}

std::optional<std::string> readAll(int fd) {
    std::string out;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return out;
        out.append(buffer, static_cast<size_t>(n));
        if (out.size() > kMaxFile)
            return std::nullopt;
    }
}

// write() may take only part of the data, so the loop continues from the first unwritten byte, and
// a signal merely repeats the call.
bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The record is per network namespace: routes, rules and devices belong to one.
std::string namespaceKey() {
    struct stat st {};
    // stat follows the entry to the namespace itself, whose inode number is the same for all
    // processes inside it. They therefore meet at the same folder and the same lock.
    if (::stat("/proc/self/ns/net", &st) != 0)
        return "net-0";
    return "net-" + std::to_string(st.st_ino);
}

}  // namespace

std::unique_ptr<StateStore> StateStore::open(std::string* error) {
    // Fixed places only: the environment is not trusted by a program that may hold a capability.
    if (::geteuid() == 0)
        return openAt("/run/tovren", error);
    return openAt("/run/user/" + std::to_string(::geteuid()) + "/tovren", error);
}

std::unique_ptr<StateStore> StateStore::openAt(const std::string& base, std::string* error) {
    // Splits off the last component so that it can be created and checked below its opened parent:
    // "/run/tovren" gives "/run" and "tovren". A base without a slash, or one ending in a slash,
    // has no usable last part.
    const size_t slash = base.rfind('/');
    if (slash == std::string::npos || slash + 1 >= base.size()) {
        *error = "invalid state folder " + base;
        return nullptr;
    }
    const std::string parentPath = slash == 0 ? "/" : base.substr(0, slash);
    const int parent = ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        *error = "cannot open " + parentPath + ": " + errnoText(errno);
        return nullptr;
    }
    const int top = privateFolder(parent, base.c_str() + slash + 1, true, error, base);
    ::close(parent);
    if (top < 0)
        return nullptr;
    const std::string key = namespaceKey();
    // From here on an early return destroys the store, and its destructor closes whatever was
    // already opened; the -1 defaults mark the rest.
    std::unique_ptr<StateStore> store(new StateStore);
    store->m_path = base + "/" + key;
    store->m_dir = privateFolder(top, key.c_str(), true, error, store->m_path);
    ::close(top);
    if (store->m_dir < 0)
        return nullptr;
    store->m_lock = ::openat(store->m_dir, kLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (store->m_lock < 0) {
        *error = "cannot open the lock in " + store->m_path + ": " + errnoText(errno);
        return nullptr;
    }
    // The lock belongs to the open file, so the kernel drops it when the process dies and a
    // leftover lock file blocks nobody. LOCK_NB makes a second tunnel fail at once instead of
    // waiting.
    if (::flock(store->m_lock, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK ? "another Tovren tunnel is already active on this machine"
                                      : "cannot lock " + store->m_path + ": " + errnoText(errno);
        return nullptr;
    }
    return store;
}

StateStore::~StateStore() {
    // Closing releases the lock but keeps the journal on disk: without a clear() the next run
    // still finds the changes.
    for (int fd : {m_journal, m_lock, m_dir}) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::vector<std::string> StateStore::recorded() const {
    std::vector<std::string> lines;
    // No journal is the normal state after a complete undo and gives an empty list. A text of "a",
    // an empty line, "b" and an unfinished "c" gives "a" and "b".
    const auto text = readFile(kJournal);
    if (!text)
        return lines;
    size_t start = 0;
    while (true) {
        const size_t end = text->find('\n', start);
        if (end == std::string::npos)
            break;  // an unfinished line was never acted upon
        if (end > start)
            lines.push_back(text->substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// True means that the line has reached the disk, and only then may the change be made. The line
// must not contain a newline, because recorded() would read it back as two entries.
bool StateStore::record(const std::string& line) {
    if (m_journal < 0) {
        m_journal =
            ::openat(m_dir, kJournal, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_journal < 0)
            return false;
    }
    // One write per line: a crash leaves at most a torn last line, which is ignored.
    return writeAll(m_journal, line + "\n") && ::fdatasync(m_journal) == 0;
}

void StateStore::clear() {
    // The descriptor has to go with the file: a later record() would otherwise append to the
    // unlinked journal, which no run could read.
    if (m_journal >= 0) {
        ::close(m_journal);
        m_journal = -1;
    }
    ::unlinkat(m_dir, kJournal, 0);
}

bool StateStore::writeFile(const std::string& name, const std::string& content) {
    // The content goes to a side file that is synced and then renamed over the target, so a reader
    // finds the old file or the new one, not half of either. A side file left by a killed run is
    // removed first, as O_EXCL would fail on it.
    const std::string temporary = name + ".new";
    ::unlinkat(m_dir, temporary.c_str(), 0);
    const int fd = ::openat(m_dir, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, content) && ::fsync(fd) == 0;
    ::close(fd);
    return ok && ::renameat(m_dir, temporary.c_str(), m_dir, name.c_str()) == 0;
}

std::optional<std::string> StateStore::readFile(const std::string& name) const {
    const int fd = ::openat(m_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    auto text = readAll(fd);
    ::close(fd);
    return text;
}

void StateStore::removeFile(const std::string& name) {
    ::unlinkat(m_dir, name.c_str(), 0);
}

}  // namespace tundra::net

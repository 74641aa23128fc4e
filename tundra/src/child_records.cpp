/*
 * Keeps a small text file for each host process naming the children it started, and ends children
 * whose host has gone. A process is known by pid, start time and program, all read from /proc, so
 * a reused pid does not pass for the old process. ChildRecords changes its list under a mutex and
 * rewrites the file after a change. endLeftovers reads the files of the same folder and tells a
 * live host from a dead one by the pid and start time in the file name.
 */
#include "child_records.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "pidfd.h"

namespace tundra {

namespace {

// A file that cannot be opened reads as an empty string. The callers treat that as no data: markOf
// gives nullopt and parseMarks gives no marks.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole text must be one number that fits T: "12" reads, while "12x", " 12" and an empty text
// do not. A signed T still accepts "-5", so callers check a pid for being positive.
template <typename T>
std::optional<T> number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "<pid>.<start time>" of a record file; nullopt for anything else (temporary files included).
std::optional<ProcessMark> hostOfFile(std::string_view name) {
    // "812.55301" gives pid 812 and start time 55301. The temporary ".812.55301.new" has its first
    // dot at position 0, so its pid text is empty and the name is refused, as are "." and "..".
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const auto pid = number<pid_t>(name.substr(0, dot));
    const auto start = number<uint64_t>(name.substr(dot + 1));
    if (!pid || !start || *pid <= 0)
        return std::nullopt;
    return ProcessMark{*pid, *start, {}};
}

}  // namespace

std::optional<ProcessMark> markOf(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string stat = readFile(base + "/stat");
    // The command name in parentheses may hold spaces and parentheses: fields follow the last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Field 22 of the whole line, the 20th after the command name.
    for (int i = 0; i < 20 && fields >> field; ++i) {
    }
    // A line with fewer than 20 fields leaves the stream failed, which is why the stream is tested
    // together with the number.
    const auto start = number<uint64_t>(field);
    if (!fields || !start)
        return std::nullopt;
    char target[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0)
        return ProcessMark{pid, *start, std::string(target, static_cast<size_t>(n))};
    // A program that runs with file capabilities or set-id bits hides its exe link from its
    // own user; the first argument, which the library sets to the program's path, still shows.
    const std::string commandLine = readFile(base + "/cmdline");
    // Arguments in cmdline are separated by null bytes. A first argument that is not an absolute
    // path gives no mark, since parseMarks would skip such a line anyway.
    const std::string first = commandLine.substr(0, commandLine.find('\0'));
    if (first.empty() || first.front() != '/')
        return std::nullopt;
    return ProcessMark{pid, *start, first};
}

// The program goes last because its path may hold spaces; parseMarks cuts at the first two spaces
// only.
std::string formatMarks(const std::vector<ProcessMark>& marks) {
    std::string out;
    for (const ProcessMark& m : marks)
        out += std::to_string(m.pid) + " " + std::to_string(m.startTime) + " " + m.program + "\n";
    return out;
}

// "812 55301 /opt/my core/run" gives the program "/opt/my core/run". A last line without a newline
// is read too.
std::vector<ProcessMark> parseMarks(std::string_view text) {
    std::vector<ProcessMark> out;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t first = line.find(' ');
        const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos)
            continue;
        const auto pid = number<pid_t>(line.substr(0, first));
        const auto start = number<uint64_t>(line.substr(first + 1, second - first - 1));
        const std::string_view program = line.substr(second + 1);
        if (!pid || *pid <= 0 || !start || program.empty() || program.front() != '/')
            continue;
        out.push_back({*pid, *start, std::string(program)});
    }
    return out;
}

std::string recordsFolder() {
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        folder = std::string(runtime) + "/tundra";
    else
        folder = "/tmp/tundra-" + std::to_string(::geteuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link fails the directory test instead of being
    // followed. Mode 0700 passes, while 0750 fails on its group bits. The test also covers a
    // folder that existed before mkdir.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return folder;
}

int endLeftovers(const std::string& folder, std::chrono::milliseconds grace) {
    if (folder.empty())
        return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    std::vector<std::string> staleFiles;
    while (const dirent* entry = ::readdir(dir)) {
        const auto host = hostOfFile(entry->d_name);
        if (!host)
            continue;
        // The same pid with another start time is a later process that was given the number, so
        // the host counts as gone.
        const auto now = markOf(host->pid);
        if (now && now->startTime == host->startTime)
            continue;  // that host still runs and looks after its own children
        staleFiles.push_back(folder + "/" + entry->d_name);
    }
    ::closedir(dir);

    // Each process is pinned by a process descriptor before it is checked, so the signals below
    // reach the process that was checked even if its pid is reused meanwhile.
    std::vector<pollfd> signalled;
    for (const std::string& file : staleFiles) {
        for (const ProcessMark& recorded : parseMarks(readFile(file))) {
            const int pidfd = openPidfd(recorded.pid);
            if (pidfd < 0)
                continue;
            // Compares pid, start time and program. On a mismatch the process is not signalled and
            // only the descriptor is closed.
            if (markOf(recorded.pid) == recorded && signalPidfd(pidfd, SIGTERM))
                signalled.push_back({pidfd, POLLIN, 0});
            else
                ::close(pidfd);
        }
        ::unlink(file.c_str());
    }

    // One deadline serves all children, which got SIGTERM before the first wait. With a grace of
    // 2000 ms, a first child that takes 1500 ms leaves 500 ms for the second.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (pollfd& p : signalled) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Past the deadline the time left is negative, which poll would take as waiting
            // without limit; 0 makes it check once and return.
            const int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
            if (r < 0 && errno == EINTR)
                continue;
            // A process descriptor becomes readable when its process ends, so 0 means the child is
            // still alive at the deadline.
            if (r == 0)
                signalPidfd(p.fd, SIGKILL);
            break;
        }
        ::close(p.fd);
    }
    return static_cast<int>(signalled.size());
}

// m_file stays empty without a folder or an own mark. write() then does nothing, and the list is
// kept in memory only.
ChildRecords::ChildRecords(std::string folder) : m_folder(std::move(folder)) {
    if (m_folder.empty())
        return;
    if (const auto self = markOf(::getpid()))
        m_file = m_folder + "/" + std::to_string(self->pid) + "." + std::to_string(self->startTime);
}

ChildRecords& ChildRecords::instance() {
    // Never destroyed: monitor threads may still remove children while the process exits.
    static ChildRecords* const records = new ChildRecords(recordsFolder());
    return *records;
}

// The child must already run its own program: a mark taken before its exec would name the host's
// program, and endLeftovers would later find no match.
void ChildRecords::add(pid_t pid) {
    auto mark = markOf(pid);
    if (!mark)
        return;
    std::lock_guard lock(m_mutex);
    m_marks.push_back(std::move(*mark));
    write();
}

// Goes by pid alone, as an ended child has no mark to read. An unknown pid leaves the file
// untouched.
void ChildRecords::remove(pid_t pid) {
    std::lock_guard lock(m_mutex);
    const auto before = m_marks.size();
    std::erase_if(m_marks, [pid](const ProcessMark& m) { return m.pid == pid; });
    if (m_marks.size() != before)
        write();
}

// The caller must hold m_mutex, as add and remove do.
void ChildRecords::write() {
    if (m_file.empty())
        return;
    if (m_marks.empty()) {
        ::unlink(m_file.c_str());
        return;
    }
    // Written aside and renamed, so a reader never sees half a file.
    const std::string temporary = m_folder + "/." + m_file.substr(m_folder.size() + 1) + ".new";
    // O_TRUNC clears what an interrupted write may have left under this name. O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const std::string text = formatMarks(m_marks);
    size_t offset = 0;
    while (offset < text.size()) {
        const ssize_t n = ::write(fd, text.data() + offset, text.size() - offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        offset += static_cast<size_t>(n);
    }
    ::close(fd);
    // Only a complete text replaces the record; after a failed write the previous file stays in
    // place.
    if (offset == text.size())
        ::rename(temporary.c_str(), m_file.c_str());
    else
        ::unlink(temporary.c_str());
}

}  // namespace tundra

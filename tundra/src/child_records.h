#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A file per host process that lists the children it started, so that a later start of the
// library can end children that outlived a crash of both the host and their keepers.
namespace tundra {

// Enough to know the same process again: its pid is reused after it ends, its start time (clock
// ticks after boot) together with its program is not.
struct ProcessMark {
    pid_t pid = 0;
    uint64_t startTime = 0;
    std::string program;  // what /proc/<pid>/exe names, else its first argument
    bool operator==(const ProcessMark&) const = default;
};

// The mark of a running process; nullopt when there is none with that pid.
std::optional<ProcessMark> markOf(pid_t pid);

// One "pid start-time program" line per mark, and back; lines that do not read are skipped.
std::string formatMarks(const std::vector<ProcessMark>& marks);
std::vector<ProcessMark> parseMarks(std::string_view text);

// The per-user folder of the record files: $XDG_RUNTIME_DIR/tundra, else /tmp/tundra-<uid>,
// created with mode 0700. "" when it cannot be made or is not this user's alone (a record there
// decides which processes get killed).
std::string recordsFolder();

// Ends, in `folder`, the recorded children of hosts that are gone and removes their files. A
// child gets SIGTERM and, still alive after `grace`, SIGKILL, and only while its start time and
// program match the record. Files of live hosts are left alone. Gives the number of children
// that were signalled.
int endLeftovers(const std::string& folder, std::chrono::milliseconds grace);

// This process's record file, "<folder>/<pid>.<start time>", kept in step with the running
// children; removed when none is left.
class ChildRecords {
public:
    explicit ChildRecords(std::string folder);
    static ChildRecords& instance();

    void add(pid_t pid);
    void remove(pid_t pid);

private:
    void write();

    std::mutex m_mutex;
    std::string m_folder;
    std::string m_file;
    std::vector<ProcessMark> m_marks;
};

}  // namespace tundra

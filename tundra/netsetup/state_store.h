#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The tunnel's record of what it changed on the machine, kept in a private folder per network
// namespace (/run/tovren/net-<inode> for root, /run/user/<uid>/tovren/net-<inode> for a user
// holding only the network right). Every change is written down before it is made, so a run that
// was killed can be undone by the next one. The folder's lock is held for as long as a tunnel
// runs: a second tunnel in the same namespace is refused instead of fighting the first.
namespace tundra::net {

class StateStore {
public:
    // Opens (creating) the folder, refusing one that another user owns, that others may write,
    // or that is reached through a symbolic link, and takes its lock. Gives nullptr and a
    // sentence in *error when that fails or another tunnel holds the lock.
    static std::unique_ptr<StateStore> open(std::string* error);
    // The same in a folder given by the caller (tests).
    static std::unique_ptr<StateStore> openAt(const std::string& base, std::string* error);

    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // The lines a previous run recorded and did not undo (a torn last line is dropped).
    std::vector<std::string> recorded() const;
    // Appends one line to the record; false when it could not be written.
    bool record(const std::string& line);
    // Forgets the record once everything in it is undone.
    void clear();

    // Small files beside the record (the saved resolv.conf).
    bool writeFile(const std::string& name, const std::string& content);
    std::optional<std::string> readFile(const std::string& name) const;
    void removeFile(const std::string& name);

    const std::string& path() const { return m_path; }

private:
    StateStore() = default;
    int m_dir = -1;
    int m_lock = -1;
    int m_journal = -1;
    std::string m_path;
};

}  // namespace tundra::net

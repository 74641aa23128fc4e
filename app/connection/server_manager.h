#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

class PreferenceStore;

// The filters over server entries. Each keeps the order of its input.
namespace servers {

using Json = nlohmann::ordered_json;

// The server's id as text: a number is used through its decimal text; absent is nullopt.
std::optional<std::string> idOf(const Json& entry);
// A ping as an integer: numbers as they are, decimal texts parsed; anything else nullopt.
std::optional<int64_t> pingOf(const Json& entry);

// A test server is usable while TEST_TIME > 0 and TEST_TIME > now - 30.
bool testWindowOpen(const Json& user, int64_t nowSeconds);

Json getAllActive(const Json& entries, bool testWindow);
// Entries with a configuration; test servers only while the test window is open.
Json getAllHasConfig(const Json& entries, bool testWindow);
Json setPings(Json entries, const Json& pingList);
Json cleanPings(const Json& entries);
Json removeServerId(const Json& entries, const std::string& id);
bool checkExpendedItem(const std::string& id, const Json& entries);

// Up to three lowest-latency entries (among equal pings the later entry wins).
Json fastestThree(Json candidates);

// The grouped server list: "AUTO" first, then each catname in order of first occurrence.
Json groupForList(const Json& activeEntriesWithPings);

}  // namespace servers

// Decides which server a connection uses and which servers the list offers. Keeps nothing between
// calls: every operation reads the stored document and ping list anew.
class ServerManager {
public:
    using Json = nlohmann::ordered_json;
    // Uniform choice of an index in [0, n); n > 0.
    using RandomIndex = std::function<size_t(size_t n)>;

    ServerManager(const PreferenceStore& store, std::function<int64_t()> nowSeconds,
                  RandomIndex random = uniformIndex);

    // The program's choice: uniform over [0, n) from the system's generator.
    static size_t uniformIndex(size_t n);

    // Server ids that a choice passes over (servers that stopped answering in this run).
    using Ids = std::set<std::string>;

    // The usable entry with that id, or {}.
    Json getSelected(const std::string& id) const;
    // The user's pick if still usable, else one of the fastest, else a random usable one, or {};
    // nothing of `leftOut` is chosen.
    Json getSelectedForConnect(const Ids& leftOut = {}) const;
    std::optional<Json> getFasted(const Ids& leftOut = {}) const;
    Json getRandom(const Ids& leftOut = {}) const;
    // Ordered map group name -> entries for the server list.
    Json getAllActiveExpended(const Json& entries, const Json& pingList) const;
    bool checkSelected(const std::string& id) const;

    // The stored ping list; an absent or unreadable one is the empty list.
    Json storedPingList() const;

private:
    Json document() const;
    // The offered entries that carry a configuration, without those of `leftOut`.
    Json usable(const Json& doc, const Ids& leftOut) const;
    bool windowOpen(const Json& doc) const;

    const PreferenceStore& m_store;
    std::function<int64_t()> m_now;
    RandomIndex m_random;
};

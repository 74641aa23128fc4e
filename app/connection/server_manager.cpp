/*
 * Narrows the stored server entries down to one worth connecting to, and prepares the grouped list
 * for display. The free functions are filters over JSON arrays that return new arrays, so they
 * chain: active, then configured, then minus the left-out ids, then with pings merged in and
 * ranked. The class supplies them with the stored document, the clock and a random index. A
 * connection goes through the user's pick, then the fastest few, then a random usable entry, and
 * an empty object means that nothing qualified.
 */
#include "connection/server_manager.h"

#include <QRandomGenerator>
#include <charconv>

#include "shell/config_document.h"
#include "shell/preference_store.h"

namespace servers {
namespace {

// The whole text must be the number: "120" gives 120, while "", " 120", "+120", "120ms" and a
// value too large for 64 bits all give nullopt.
std::optional<int64_t> parseDecimal(const std::string& text) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::string textField(const Json& entry, const char* key) {
    return configdoc::text(entry, key);
}

bool isTest(const Json& entry) {
    return textField(entry, "type") == "test";
}

bool hasConfig(const Json& entry) {
    return !textField(entry, "config").empty();
}

// Elements that are not objects are dropped before the predicate sees them, and input that is not
// an array gives an empty array, so callers can pass a missing section straight in.
template <typename Pred>
Json keep(const Json& entries, Pred pred) {
    Json out = Json::array();
    if (!entries.is_array())
        return out;
    for (const auto& e : entries)
        if (e.is_object() && pred(e))
            out.push_back(e);
    return out;
}

}  // namespace

std::optional<std::string> idOf(const Json& entry) {
    if (!entry.is_object())
        return std::nullopt;
    auto it = entry.find("id");
    if (it == entry.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return it->get<std::string>();
    // The number 7 becomes "7" and matches a string id "7", but 7.0 becomes "7.0" and does not.
    if (it->is_number())
        return it->dump();
    return std::nullopt;
}

std::optional<int64_t> pingOf(const Json& entry) {
    if (!entry.is_object())
        return std::nullopt;
    auto it = entry.find("ping");
    if (it == entry.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<int64_t>();
    // The fraction is cut off, so 0.8 becomes 0 and cleanPings then drops the entry.
    if (it->is_number_float())
        return static_cast<int64_t>(it->get<double>());
    if (it->is_string())
        return parseDecimal(it->get<std::string>());
    return std::nullopt;
}

bool testWindowOpen(const Json& user, int64_t nowSeconds) {
    // A TEST_TIME that is not a decimal integer counts as no test period.
    std::optional<int64_t> end;
    if (user.is_object()) {
        auto it = user.find("TEST_TIME");
        if (it != user.end() && it->is_string())
            end = parseDecimal(it->get<std::string>());
        else if (it != user.end() && it->is_number_integer())
            end = it->get<int64_t>();
    }
    // The window outlasts its end by 30 seconds: with TEST_TIME 1000 it is still open at 1029 and
    // closed at 1030.
    return end && *end > 0 && *end > nowSeconds - 30;
}

Json getAllActive(const Json& entries, bool testWindow) {
    return keep(entries, [&](const Json& e) {
        return textField(e, "status") == "active" && (!isTest(e) || testWindow);
    });
}

Json getAllHasConfig(const Json& entries, bool testWindow) {
    // A test server inside its window is usable too, but only with a configuration: without
    // one, a connection to it would start the core on nothing.
    return keep(entries, [&](const Json& e) { return hasConfig(e) && (!isTest(e) || testWindow); });
}

// Works on its own copy of the entries. An entry with no match in the list keeps the ping it came
// with; when the list names an id twice, the later ping wins because the inner loop runs on.
Json setPings(Json entries, const Json& pingList) {
    if (!entries.is_array() || !pingList.is_array())
        return entries;
    for (auto& e : entries) {
        auto id = idOf(e);
        if (!id)
            continue;
        for (const auto& item : pingList) {
            auto itemId = idOf(item);
            if (itemId && *itemId == *id && item.contains("ping"))
                e["ping"] = item["ping"];
        }
    }
    return entries;
}

// Zero, negative, missing and unreadable pings count as unmeasured. Dropping them here matters
// because fastestThree would rank them ahead of real measurements.
Json cleanPings(const Json& entries) {
    return keep(entries, [](const Json& e) {
        auto ping = pingOf(e);
        return ping && *ping > 0;
    });
}

Json removeServerId(const Json& entries, const std::string& id) {
    return keep(entries, [&](const Json& e) {
        auto own = idOf(e);
        // An entry without an id is dropped too, whichever id is being removed.
        return own && *own != id;
    });
}

bool checkExpendedItem(const std::string& id, const Json& entries) {
    if (!entries.is_array())
        return false;
    for (const auto& e : entries)
        if (idOf(e) == id)
            return true;
    return false;
}

Json fastestThree(Json candidates) {
    Json shortList = Json::array();
    for (int round = 0; round < 3 && !candidates.empty(); ++round) {
        const Json* best = nullptr;
        int64_t bestPing = 0;
        for (const auto& c : candidates) {
            // A missing ping ranks as 0, ahead of any positive one; getFasted filters such entries
            // out beforehand.
            int64_t ping = pingOf(c).value_or(0);
            // With pings 80, 40, 40, 120 the rounds take the second 40, then the first 40, then
            // 80.
            if (!best || ping <= bestPing) {
                best = &c;
                bestPing = ping;
            }
        }
        // Copied because best points into candidates, which is replaced or shortened below.
        // Removal by id also takes out duplicates, so one server cannot fill two places.
        Json chosen = *best;
        shortList.push_back(chosen);
        // An entry without an id cannot be removed by id; drop it by position instead so the
        // loop always makes progress.
        auto id = idOf(chosen);
        if (id)
            candidates = removeServerId(candidates, *id);
        else
            candidates.erase(candidates.begin() + (best - &candidates[0]));
    }
    return shortList;
}

Json groupForList(const Json& entries) {
    Json groups = Json::object();
    // Inserted first so that it stays first: the JSON type keeps insertion order, and replacing
    // the value later does not move the key. This row remains when no entry belongs to "AUTO".
    groups["AUTO"] = Json::array({Json{{"id", "0"}}});
    bool autoServers = false;
    if (!entries.is_array())
        return groups;
    for (const auto& e : entries) {
        if (!e.is_object())
            continue;
        std::string group = configdoc::anyAsText(e, "catname");
        // Only the first "AUTO" entry clears the placeholder; the flag lets later ones append
        // instead of wiping those already added.
        if (group == "AUTO" && !autoServers) {
            // Servers of the "AUTO" group take the place of the automatic row.
            groups["AUTO"] = Json::array();
            autoServers = true;
        }
        if (!groups.contains(group))
            groups[group] = Json::array();
        groups[group].push_back(e);
    }
    return groups;
}

}  // namespace servers

size_t ServerManager::uniformIndex(size_t n) {
    // The upper bound is exclusive, so the result can index an array of n elements directly.
    return size_t(QRandomGenerator::global()->bounded(quint64(n)));
}

ServerManager::ServerManager(const PreferenceStore& store, std::function<int64_t()> nowSeconds,
                             RandomIndex random)
    : m_store(store), m_now(std::move(nowSeconds)), m_random(std::move(random)) {}

ServerManager::Json ServerManager::document() const {
    return configdoc::read(m_store).value_or(Json::object());
}

bool ServerManager::windowOpen(const Json& doc) const {
    return servers::testWindowOpen(configdoc::section(doc, "USER"), m_now());
}

ServerManager::Json ServerManager::storedPingList() const {
    // Exceptions are off, so malformed text yields a discarded value, which is not an array and
    // ends up as the empty list.
    auto list = Json::parse(m_store.getScrambled(pref::kPingList), nullptr, false);
    return list.is_array() ? list : Json::array();
}

// Status is not looked at here, so an inactive entry can be returned; the connection supervisor
// checks it separately. A rejected entry does not end the search, since a later one may carry the
// same id.
ServerManager::Json ServerManager::getSelected(const std::string& id) const {
    Json doc = document();
    bool window = windowOpen(doc);
    auto it = doc.find("SERVERS");
    if (it == doc.end() || !it->is_array())
        return Json::object();
    for (const auto& e : *it) {
        if (!e.is_object() || servers::idOf(e) != id)
            continue;
        if (configdoc::text(e, "config").empty())
            continue;
        if (configdoc::text(e, "type") == "test" && !window)
            continue;
        return e;
    }
    return Json::object();
}

ServerManager::Json ServerManager::usable(const Json& doc, const Ids& leftOut) const {
    bool window = windowOpen(doc);
    // The key is checked first because indexing a const document by an absent key is undefined.
    Json all = doc.contains("SERVERS") ? doc["SERVERS"] : Json::array();
    Json candidates = servers::getAllHasConfig(servers::getAllActive(all, window), window);
    for (const std::string& id : leftOut)
        candidates = servers::removeServerId(candidates, id);
    return candidates;
}

// Gives nullopt when no pings are stored or no usable server has a positive one, which sends
// getSelectedForConnect on to getRandom.
std::optional<ServerManager::Json> ServerManager::getFasted(const Ids& leftOut) const {
    Json pings = storedPingList();
    if (pings.empty())
        return std::nullopt;
    Json candidates = servers::cleanPings(servers::setPings(usable(document(), leftOut), pings));
    Json shortList = servers::fastestThree(std::move(candidates));
    if (shortList.empty())
        return std::nullopt;
    return shortList[m_random(shortList.size())];
}

ServerManager::Json ServerManager::getRandom(const Ids& leftOut) const {
    Json doc = document();
    Json candidates = usable(doc, leftOut);
    // For a VIP user "test" and "free" servers are excluded with no fallback to them: if nothing
    // else is usable, the result is an empty object.
    if (configdoc::text(configdoc::section(doc, "USER"), "VIP") == "TRUE") {
        Json eligible = Json::array();
        for (const auto& c : candidates) {
            std::string type = configdoc::text(c, "type");
            if (type != "test" && type != "free")
                eligible.push_back(c);
        }
        candidates = std::move(eligible);
    }
    if (candidates.empty())
        return Json::object();
    return candidates[m_random(candidates.size())];
}

ServerManager::Json ServerManager::getSelectedForConnect(const Ids& leftOut) const {
    auto picked = m_store.getString(pref::kCustomSelectedServer);
    // getSelected knows nothing of the left-out ids, so they are checked here. A pick that is left
    // out or no longer usable falls through to the automatic choice.
    if (picked && !picked->empty() && !leftOut.contains(*picked)) {
        Json entry = getSelected(*picked);
        if (!entry.empty())
            return entry;
    }
    if (auto fast = getFasted(leftOut); fast && !fast->empty())
        return *fast;
    return getRandom(leftOut);
}

// The entries and pings come from the caller, but the test window is still read from the stored
// document.
ServerManager::Json ServerManager::getAllActiveExpended(const Json& entries,
                                                        const Json& pingList) const {
    bool window = windowOpen(document());
    return servers::groupForList(
        servers::setPings(servers::getAllActive(entries, window), pingList));
}

// Looser than getSelected: the test window is not consulted, so a configured test server still
// counts after its window has closed.
bool ServerManager::checkSelected(const std::string& id) const {
    Json doc = document();
    auto it = doc.find("SERVERS");
    if (it == doc.end() || !it->is_array())
        return false;
    for (const auto& e : *it)
        if (servers::idOf(e) == id && !configdoc::text(e, "config").empty())
            return true;
    return false;
}

/*
 * Checks which server ServerManager chooses and which ones it lists. Each test writes a server
 * document and a ping list into a preference store, then asks a manager whose clock is fixed and
 * whose random choice is steered by m_pick, so the outcomes are exact. The connect choice goes
 * through three steps: the user's pick, then one of the fastest three measured servers, then a
 * random one. The free functions in servers:: that match pings to entries and filter them are also
 * tested directly.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <set>

#include "connection/server_manager.h"
#include "shell/config_document.h"
#include "shell/preference_store.h"

using Json = nlohmann::ordered_json;

namespace {

// The time manager() hands out as the current one. Being fixed, it lets the window test hit the
// boundary to the second.
constexpr int64_t kNow = 1'800'000'000;

// By default a server that can be chosen and listed; tests override just the property they are
// about. An empty config makes a server that no choice may fall on.
Json server(std::string id, std::string type,
            std::string config = "Y29uZg==", std::string status = "active",
            std::string cat = "Europe") {
    return Json{{"id", id},         {"name", "S" + id},
                {"icon", "de.png"}, {"config", config},
                {"core", "xray"},   {"type", type},
                {"status", status}, {"traffic_type", "full"},
                {"catname", cat},   {"subname", cat + " caption"}};
}

// TEST_TIME is stored as text, and its default of 0 stands for no test period. VIP is text too,
// "TRUE" or "FALSE", not a JSON boolean.
Json document(Json servers, int64_t testTime = 0, std::string vip = "FALSE") {
    return Json{{"USER", {{"VIP", vip}, {"TEST_TIME", std::to_string(testTime)}}},
                {"MAIN_CONFIG", Json::object()},
                {"SERVERS", std::move(servers)},
                {"PACKAGES", Json::array()}};
}

Json pings(std::initializer_list<std::pair<std::string, int>> items) {
    Json list = Json::array();
    for (auto& [id, ping] : items)
        list.push_back({{"id", id}, {"ping", ping}});
    return list;
}

// An entry without an id shows up as "?", so the result keeps the length and order of the input
// and a missing id fails the comparison visibly.
std::vector<std::string> ids(const Json& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(servers::idOf(e).value_or("?"));
    return out;
}

}  // namespace

// The fixture keeps one directory for all tests and opens a new store on it before each. What an
// earlier test saved may still be there, so tests that depend on stored data call store() first.
class ServerManagerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<PreferenceStore> m_store;
    // Read at the moment of each choice, so changing it also steers a manager that already exists.
    size_t m_pick = 0;

    // The choice among candidates is the test's: index m_pick (or the last one).
    ServerManager manager() {
        // The index is clamped to the last candidate: m_pick 5 with two candidates gives 1. It
        // relies on n being at least 1, as n - 1 would wrap around for 0. The manager works on
        // *m_store, which init() replaces, so it must not outlive the test that made it.
        return ServerManager(
            *m_store, [] { return kNow; }, [this](size_t n) { return std::min(m_pick, n - 1); });
    }
    // Replaces the document and the ping list and drops the user's pick. A test that needs a pick
    // therefore has to set it after this call.
    void store(const Json& doc, const Json& pingList = Json::array()) {
        configdoc::write(*m_store, doc.dump());
        m_store->setScrambled(pref::kPingList, pingList.dump());
        m_store->remove(pref::kCustomSelectedServer);
    }

private slots:
    // Qt Test runs this before each test function and each data row, so m_pick starts from 0
    // again.
    void init() {
        m_store = std::make_unique<PreferenceStore>(m_dir.path());
        m_pick = 0;
    }

    void testWindowHasThirtySecondMargin_data() {
        QTest::addColumn<qint64>("testTime");
        QTest::addColumn<bool>("usable");
        // A test server stays usable until 30 s after TEST_TIME, the limit itself excluded: at 20
        // s past it still works, at exactly 30 s it no longer does.
        QTest::newRow("20 s past") << qint64(kNow - 20) << true;
        QTest::newRow("30 s past") << qint64(kNow - 30) << false;
        QTest::newRow("31 s past") << qint64(kNow - 31) << false;
        QTest::newRow("future") << qint64(kNow + 3600) << true;
        QTest::newRow("no test period") << qint64(0) << false;
    }
    void testWindowHasThirtySecondMargin() {
        QFETCH(qint64, testTime);
        QFETCH(bool, usable);
        store(document(Json::array({server("t", "test")}), testTime), pings({{"t", 40}}));
        ServerManager m = manager();
        QCOMPARE(!m.getSelected("t").empty(), usable);
        QCOMPARE(m.getFasted().has_value(), usable);
        QCOMPARE(!m.getRandom().empty(), usable);
        QCOMPARE(!m.getSelectedForConnect().empty(), usable);
        // The document built here only supplies the server list. The test period comes from the
        // stored document, otherwise its default TEST_TIME of 0 would hide the group in each row.
        Json groups = m.getAllActiveExpended(
            document(Json::array({server("t", "test")}))["SERVERS"], Json::array());
        // A group whose only server is hidden is missing altogether and is not left behind empty.
        QCOMPARE(groups.contains("Europe"), usable);
        QCOMPARE(m.checkSelected("t"), true);  // the window is not looked at here
    }

    void fastestAmongEqualPingsPrefersLaterEntries() {
        Json all = Json::array(
            {server("1", "free"), server("2", "free"), server("3", "free"), server("4", "free")});
        // With four equal pings and three places, the first entry is the one that drops out, and
        // the rest come in reverse order.
        QCOMPARE(ids(servers::fastestThree(
                     servers::setPings(all, pings({{"1", 50}, {"2", 50}, {"3", 50}, {"4", 50}})))),
                 (std::vector<std::string>{"4", "3", "2"}));
        store(document(all), pings({{"1", 50}, {"2", 50}, {"3", 50}, {"4", 50}}));
        std::set<std::string> chosen;
        // Stepping the index through 0, 1 and 2 reaches the whole short list, so the set shows
        // exactly who can be chosen.
        for (m_pick = 0; m_pick < 3; ++m_pick)
            chosen.insert(*servers::idOf(*manager().getFasted()));
        QCOMPARE(chosen, (std::set<std::string>{"2", "3", "4"}));
        // Lowest three by latency, unmeasured and failed ones never take part.
        Json mixed = servers::cleanPings(servers::setPings(
            Json::array({server("a", "free"), server("b", "free"), server("c", "free"),
                         server("d", "free"), server("e", "free")}),
            pings({{"a", 90}, {"b", 0}, {"c", -1}, {"d", 12}, {"e", 30}})));
        // In ascending order: d with 12, e with 30, a with 90. The 0 of b and the -1 of c would
        // sort first if cleanPings() had not removed them.
        QCOMPARE(ids(servers::fastestThree(mixed)), (std::vector<std::string>{"d", "e", "a"}));
    }

    // With the program's own generator: every server of the short list (two or three of them)
    // is chosen about equally often. The bound is five standard deviations wide.
    void measuredServersAreEquallyLikely() {
        for (const Json& list :
             {pings({{"1", 10}, {"2", 300}}), pings({{"1", 10}, {"2", 300}, {"3", 40}})}) {
            store(document(Json::array({server("1", "free"), server("2", "free"),
                                        server("3", "free"), server("4", "free")})),
                  list);
            // Leaving out the third argument selects the built-in generator in place of the
            // steered one.
            const ServerManager m(*m_store, [] { return kNow; });
            std::map<std::string, int> chosen;
            const int trials = 4000;
            for (int i = 0; i < trials; ++i)
                ++chosen[*servers::idOf(*m.getFasted())];
            // Servers without a ping are never drawn, and each measured one is, however slow: 300
            // takes part just like 10.
            QCOMPARE(chosen.size(), list.size());
            // For two servers the share is 2000 and the tolerance 160. One standard deviation is
            // the root of 4000 * 0.5 * 0.5, about 32, so five make 158. The cast to int keeps the
            // arithmetic signed, since a count below its share would otherwise wrap around.
            for (const auto& [id, count] : chosen)
                QVERIFY2(std::abs(count - trials / int(list.size())) < trials * 0.04,
                         qPrintable(QString::fromStdString(id) + ": " + QString::number(count)));
        }
    }

    void subscriberExclusionOnlyInRandomChoice() {
        Json all = Json::array({server("f", "free"), server("t", "test")});
        // A TEST_TIME 600 s ahead keeps the test server usable, so only the VIP flag can exclude
        // it.
        store(document(all, kNow + 600, "TRUE"), pings({{"f", 20}, {"t", 25}}));
        ServerManager m = manager();
        // For a subscriber the random choice leaves out free and test servers, which leaves
        // nothing here. The fastest choice still takes them, and the connect choice succeeds
        // through it.
        QVERIFY(m.getRandom().empty());
        QVERIFY(m.getFasted().has_value());
        QVERIFY(!m.getSelectedForConnect().empty());
        store(document(all, kNow + 600, "TRUE"));  // no ping list: random only
        QVERIFY(m.getSelectedForConnect().empty());
        all.push_back(server("p", "premium"));
        store(document(all, kNow + 600, "TRUE"));
        // The premium server is the only random candidate for a subscriber. Without the flag all
        // three types take part, as the set below shows.
        QCOMPARE(*servers::idOf(m.getRandom()), std::string("p"));
        store(document(all, kNow + 600, "FALSE"));
        std::set<std::string> seen;
        for (m_pick = 0; m_pick < 3; ++m_pick)
            seen.insert(*servers::idOf(m.getRandom()));
        QCOMPARE(seen, (std::set<std::string>{"f", "t", "p"}));
    }

    void withdrawnAndUnconfiguredServers() {
        // Three cases: withdrawn but configured, a test server without a configuration, and a
        // premium server without one.
        Json all = Json::array({server("w", "free", "Y29uZg==", "inactive"),
                                server("e", "test", ""), server("n", "premium", "")});
        store(document(all, kNow + 600));
        ServerManager m = manager();
        // Withdrawn: not listed, but still returned when picked and configured.
        QVERIFY(
            !servers::checkExpendedItem("w", m.getAllActiveExpended(all, Json::array())["Europe"]));
        QCOMPARE(*servers::idOf(m.getSelected("w")), std::string("w"));
        // Without a configuration a server is never a candidate, a test server in its window
        // included.
        QCOMPARE(ids(servers::getAllHasConfig(all, true)), (std::vector<std::string>{"w"}));
        QVERIFY(m.getSelected("e").empty());
        QVERIFY(!m.checkSelected("e"));
        QVERIFY(!m.checkSelected("n"));
        // The check depends on the configuration and not on the status, so a withdrawn server
        // still passes.
        QVERIFY(m.checkSelected("w"));
        // Measured or not, picked or not: no choice falls on them.
        store(document(Json::array({server("e", "test", ""), server("n", "premium", "")}),
                       kNow + 600),
              pings({{"e", 10}, {"n", 12}}));
        // Server "e" now has a ping, an open test window and the user's pick in its favour, and
        // the empty config still rules it out. Two index values cover both entries.
        m_store->setString(pref::kCustomSelectedServer, "e");
        for (m_pick = 0; m_pick < 2; ++m_pick) {
            QVERIFY(!m.getFasted().has_value());
            QVERIFY(m.getRandom().empty());
            QVERIFY(m.getSelectedForConnect().empty());
        }
    }

    void connectChoiceOrder() {
        Json all =
            Json::array({server("1", "free"), server("2", "free"), server("3", "premium", "")});
        store(document(all), pings({{"1", 80}, {"2", 20}}));
        ServerManager m = manager();
        m_store->setString(pref::kCustomSelectedServer, "1");
        // The pick wins although server 2 is faster, 20 against 80.
        QCOMPARE(*servers::idOf(m.getSelectedForConnect()), std::string("1"));
        m_store->setString(pref::kCustomSelectedServer,
                           "3");  // lost its config: falls back to fastest
        m_pick = 0;
        QCOMPARE(*servers::idOf(m.getSelectedForConnect()), std::string("2"));
        // Falling back does not overwrite the user's pick.
        QCOMPARE(m_store->getString(pref::kCustomSelectedServer).value(),
                 std::string("3"));  // stays
        // Without pings the fastest step has nothing to offer and the random one takes over. Only
        // 1 and 2 have a configuration, so index 1 means server 2.
        m_store->setScrambled(pref::kPingList, "[]");
        m_pick = 1;
        QCOMPARE(*servers::idOf(m.getSelectedForConnect()), std::string("2"));  // random: index 1
        store(document(Json::array({server("3", "premium", "")})));
        QVERIFY(m.getSelectedForConnect().empty());
    }

    // Servers that stopped answering are passed over by every step of the choice: the pick,
    // the fastest and the random one; with all of them left out there is no choice.
    void leftOutServersAreNeverChosen() {
        Json all = Json::array(
            {server("1", "free"), server("2", "free"), server("3", "free"), server("4", "free")});
        store(document(all), pings({{"1", 10}, {"2", 20}, {"3", 30}}));
        ServerManager m = manager();
        m_store->setString(pref::kCustomSelectedServer, "1");
        m_pick = 0;
        // The pick is left out, so the choice passes to the fastest of the remaining 2 and 3.
        QCOMPARE(*servers::idOf(m.getSelectedForConnect({"1"})), std::string("2"));
        m_pick = 5;  // the last of the short list: 2, 3 and then the unmeasured 4 is not in it
        QCOMPARE(*servers::idOf(m.getSelectedForConnect({"1"})), std::string("3"));
        m_pick = 0;
        // All measured servers are left out, so only the random step can answer, and 4 is its
        // single candidate.
        QCOMPARE(*servers::idOf(m.getSelectedForConnect({"1", "2", "3"})), std::string("4"));
        QVERIFY(m.getSelectedForConnect({"1", "2", "3", "4"}).empty());
        // The left-out ids count for one call only. Without them the pick is chosen again.
        QCOMPARE(*servers::idOf(m.getSelectedForConnect()), std::string("1"));
    }

    void pingsMatchIdsAsText() {
        // Ids and pings occur both as numbers and as text, so the number 5 has to match "5" and
        // "6" has to match the number 6.
        Json entries = Json::array(
            {Json{{"id", 5}, {"status", "active"}}, Json{{"id", "6"}}, Json{{"name", "no id"}}});
        Json list = Json::array({Json{{"id", "5"}, {"ping", 9}}, Json{{"id", 6}, {"ping", "7"}},
                                 Json{{"id", "5"}, {"ping", 11}}, Json{{"ping", 3}}});
        Json withPings = servers::setPings(entries, list);
        QCOMPARE(withPings[0]["ping"].get<int>(), 11);  // the last matching item wins
        QCOMPARE(servers::pingOf(withPings[1]).value(), int64_t(7));
        // A ping item without an id must not attach itself to an entry without an id.
        QVERIFY(!withPings[2].contains("ping"));
        // The entry that got no ping is dropped here.
        QCOMPARE(ids(servers::cleanPings(withPings)), (std::vector<std::string>{"5", "6"}));
        QCOMPARE(ids(servers::removeServerId(withPings, "5")), (std::vector<std::string>{"6"}));
    }

    void groupedListStartsWithAutomaticRow() {
        ServerManager m = manager();
        store(document(Json::array()));
        // The automatic row has id "0" and is present even when there are no servers.
        QCOMPARE(m.getAllActiveExpended(Json::array(), Json::array()).dump(),
                 std::string(R"({"AUTO":[{"id":"0"}]})"));
        Json all = Json::array({server("1", "free", "c", "active", "Asia"),
                                server("2", "free", "c", "active", "Europe"),
                                server("3", "free", "", "active", "Asia")});
        // The pings come from the argument and not from the store. Server 3 is listed with its 44
        // although it has no configuration, so the list is wider than the set of servers that can
        // be chosen.
        Json groups = m.getAllActiveExpended(all, pings({{"3", 44}}));
        std::vector<std::string> order;
        // The JSON type keeps insertion order, so walking the keys shows the order in which the
        // groups were added.
        for (auto& [k, v] : groups.items())
            order.push_back(k);
        QCOMPARE(order, (std::vector<std::string>{"AUTO", "Asia", "Europe"}));
        QCOMPARE(ids(groups["Asia"]), (std::vector<std::string>{"1", "3"}));
        QCOMPARE(groups["Asia"][1]["ping"].get<int>(), 44);
        // Servers of the "AUTO" group take the place of the automatic row, still first.
        all.push_back(server("9", "free", "c", "active", "AUTO"));
        // Server 9 stands last in the input, yet its group still comes first.
        groups = m.getAllActiveExpended(all, Json::array());
        QCOMPARE(groups.begin().key(), std::string("AUTO"));
        QCOMPARE(ids(groups["AUTO"]), (std::vector<std::string>{"9"}));
    }
};

QTEST_GUILESS_MAIN(ServerManagerTest)
#include "tst_server_manager.moc"

// The home screen's periodic re-read as a plain function: which labels it shows and which steps
// it asks for, in order, for each state of the connection, the trial and the service's notices.

#include <QtTest>
#include <functional>

#include "connection/screens/home_reread.h"
#include "shell/text_codec.h"

using home::Json;
using home::ReReadInput;
using home::Step;

namespace {

// The fixed present, in seconds, that the rows hand to reRead; trial ends are set relative to it,
// so the results do not depend on the real clock.
constexpr int64_t kNow = 1'800'000'000;

// Stands in for the translation lookup. A key comes back in brackets, so an expected label shows
// which key was asked for. TestedAlert needs a real pattern, because the minutes replace its {#}:
// 10 gives "Trial: 10 left", the spaces being added by reRead.
std::string translated(std::string_view key) {
    if (key == "TestedAlert")
        return "Trial:{#}left";
    return "[" + std::string(key) + "]";
}

// The label expected while no usable server is picked or connected, built from two bracketed keys.
const std::string kAutomatic = "[SelectServer] ([Automode])";

// All values are strings, as elsewhere in the document. Only the rows about a withdrawn server
// pass another status.
Json server(const char* id, const char* name, const char* type, const char* status = "active") {
    return Json{{"id", id}, {"name", name}, {"config", "e30="}, {"type", type}, {"status", status}};
}

// The quiet starting point of each row: no trial, since TEST_TIME is 0, and neither a notice nor a
// version, so no card comes up unless a row adds the cause. Server 9 is the test server, usable
// only while a trial runs.
Json document() {
    return Json{{"USER", {{"STATUS", "ACTIVE"}, {"TEST_TIME", "0"}, {"ICN", "N"}}},
                {"MAIN_CONFIG", {{"PAYMENT", "ACTIVE"}, {"U_WINDOWS", "https://u.example/get"}}},
                {"SERVERS",
                 Json::array({server("1", "Berlin", "free"), server("9", "Trial Nine", "test")})}};
}

// A step as one line, so that a table row reads like the log of what the screen does.
QString line(const Step& s) {
    using K = Step::Kind;
    const auto q = [](const std::string& t) { return QString::fromStdString(t); };
    // A kind without a case falls through to "?", which matches no expected line, so a new step
    // shows up as a failing row until it is added here.
    switch (s.kind) {
        case K::ForgetConnection:
            return "forget connection";
        case K::ForgetPick:
            return "forget pick";
        case K::StopCore:
            return "stop";
        case K::ReconnectLater:
            return "reconnect later";
        case K::PressPower:
            return "press power";
        case K::ForcedRefresh:
            return "forced refresh";
        case K::ReportOff:
            return "report OFF " + q(s.text);
        case K::StoreText:
            return "store " + q(s.key) + "=" + q(s.text);
        // Numbers travel in their own field, apart from text, but print alike: VERSION_ID=2000.
        case K::StoreNumber:
            return "store " + q(s.key) + "=" + QString::number(s.number);
        case K::ShowAlert:
            return "alert " + q(s.alertKind) + " " + q(s.icon) + " " + q(s.button) + " " +
                   q(s.text);
        case K::Warn:
            return "warn " + q(s.text);
    }
    return "?";
}

// One case of the table: what to change in the quiet input and what must come out. The defaults
// are the labels of an idle screen, so a row names only the trailing fields that differ.
struct Row {
    const char* name;
    std::function<void(ReReadInput&)> setup;
    QStringList steps;
    // Empty means that reRead leaves the connection state on screen as it is, which is not the
    // same as false.
    std::optional<bool> connected;
    std::string server = kAutomatic;
    std::string location = "[Location]";
    int minutes = 0;
};

}  // namespace

class HomeReReadTest : public QObject {
    Q_OBJECT

private slots:
    void table() {
        // Sets the three fields that belong together for a live connection. An empty object as the
        // entry stands for a server that is gone from the document or not usable.
        const auto running = [](ReReadInput& in, const char* id, Json entry) {
            in.running = true;
            in.connectedId = id;
            in.connectedEntry = std::move(entry);
        };
        // TEST_TIME is the moment the trial ends, in seconds and as a string, not the time left. A
        // negative argument puts the end in the past.
        const auto trialEndsIn = [](ReReadInput& in, int64_t seconds) {
            in.document["USER"]["TEST_TIME"] = std::to_string(kNow + seconds);
        };
        // A notice needs all three keys: the status that switches it on, the id that tells a new
        // one from one already seen, and the text in Base64.
        const auto notice = [](ReReadInput& in, const char* id, const std::string& text) {
            in.document["MAIN_CONFIG"]["NOTICES_STATUS"] = "ACTIVE";
            in.document["MAIN_CONFIG"]["NOTICES_ID"] = id;
            in.document["MAIN_CONFIG"]["NOTICES_TEXT"] = text;
        };
        // Encoded with the application's own codec, so the alert rows can expect the plain word
        // Hello.
        const std::string hello = textcodec::base64Encode("Hello");

        const std::vector<Row> rows = {
            {"idle, nothing picked", [](ReReadInput&) {}, {}, false},
            {"idle, a server picked",
             [](ReReadInput& in) {
                 // The id and the entry go together: the row after this one has an id without an
                 // entry, and the label falls back to automatic.
                 in.pickedId = "1";
                 in.pickedEntry = server("1", "Berlin", "free");
             },
             {},
             false,
             "Berlin"},
            {"idle, the pick is no longer usable",
             [](ReReadInput& in) { in.pickedId = "7"; },
             {},
             false},
            {"connected to an active server",
             [&](ReReadInput& in) { running(in, "1", server("1", "Berlin", "free")); },
             {},
             true,
             "Berlin",
             "Berlin"},
            {"connected server withdrawn",
             [&](ReReadInput& in) { running(in, "1", server("1", "Berlin", "free", "inactive")); },
             {"forget pick", "press power"},
             std::nullopt},
            {"connected server gone from the document",
             [&](ReReadInput& in) { running(in, "4", Json::object()); },
             {"forget pick", "press power"},
             std::nullopt},
            {"another server picked while connected",
             [&](ReReadInput& in) {
                 // Apart from the page key this is the plain connected row. The key alone makes
                 // reRead drop the connection record, stop the core and ask for a later reconnect,
                 // in that order.
                 running(in, "1", server("1", "Berlin", "free"));
                 in.pageKey = "Server";
             },
             {"forget connection", "stop", "reconnect later"},
             false},
            {"a start answered, the core not up yet: the connection shown stays",
             [&](ReReadInput& in) {
                 // The helper marks the core as running, so the next line has to take that back.
                 // Server 9 is picked on top, and still neither a step nor a label may follow
                 // while the start is under way.
                 running(in, "1", server("1", "Berlin", "free"));
                 in.running = false;
                 in.starting = true;
                 in.pickedId = "9";
             },
             {},
             std::nullopt,
             "Berlin",
             "Berlin"},
            {"a core runs without a record: the state shown stays",
             [](ReReadInput& in) { in.running = true; },
             {},
             std::nullopt},
            {"trial running, first re-read",
             [&](ReReadInput& in) { trialEndsIn(in, 600); },
             {"store TestedAlert=true", "alert NORMAL timer [Confirm] Trial: 10 left"},
             false,
             kAutomatic,
             "[Location]",
             10},
            {"trial running, notice with the amount used",
             [&](ReReadInput& in) {
                 // 600 seconds are 10 minutes. The amount used is given in bytes, so 2048 / 1024
                 // appears as 2KB behind the text.
                 trialEndsIn(in, 600);
                 in.trialConsumption = "2048";
             },
             {"store TestedAlert=true", "alert NORMAL timer [Confirm] Trial: 10 left (2KB)"},
             false,
             kAutomatic,
             "[Location]",
             10},
            {"trial running, notice already shown",
             [&](ReReadInput& in) {
                 // The flag stops the card and its store step, but the minutes are still counted
                 // for the screen.
                 trialEndsIn(in, 600);
                 in.trialNoticeShown = true;
             },
             {},
             false,
             kAutomatic,
             "[Location]",
             10},
            {"trial over while idle",
             [&](ReReadInput& in) { trialEndsIn(in, -100); },
             {"forced refresh"},
             false},
            {"trial over while connected to a regular server",
             [&](ReReadInput& in) {
                 // A regular server outlives the trial: the connection stays and only the refresh
                 // is asked for.
                 trialEndsIn(in, -100);
                 running(in, "1", server("1", "Berlin", "free"));
             },
             {"forced refresh"},
             true,
             "Berlin",
             "Berlin"},
            // The test server is no longer usable once the window closed, so it looks withdrawn
            // too: only the trial rule ends the connection, with one stop and one report.
            {"trial over while connected to the test server",
             [&](ReReadInput& in) {
                 // An empty entry alone would give "forget pick" and "press power", as in the row
                 // for a server gone from the document. The trial rule takes its place, and the id
                 // reported as off is the connected one.
                 trialEndsIn(in, -100);
                 running(in, "9", Json::object());
             },
             {"forget connection", "forget pick", "stop", "report OFF 9", "forced refresh"},
             false},
            {"trial over, its refresh already forced",
             [&](ReReadInput& in) {
                 // What is remembered is the end time of the trial whose refresh was forced, here
                 // the same kNow - 100 as in TEST_TIME. The refresh is therefore not repeated at
                 // each re-read.
                 trialEndsIn(in, -100);
                 in.trialEndRefreshed = kNow - 100;
             },
             {},
             false},
            {"trial over, a refresh forced for an earlier trial",
             [&](ReReadInput& in) {
                 // The remembered end differs from this trial's end, so a new trial gets its own
                 // refresh.
                 trialEndsIn(in, -100);
                 in.trialEndRefreshed = kNow - 5000;
             },
             {"forced refresh"},
             false},
            {"a subscriber has no trial",
             [&](ReReadInput& in) {
                 // The subscription wins over 600 seconds of trial: no card, and the minutes stay
                 // 0.
                 trialEndsIn(in, 600);
                 in.document["USER"]["VIP"] = "TRUE";
                 in.document["USER"]["EXPIRE_D"] = "30";
             },
             {},
             false},
            {"new service notice",
             [&](ReReadInput& in) { notice(in, "7", hello); },
             {"store NOTICES_ID=7", "alert NORMAL notifications [Confirm] Hello"},
             false},
            {"notice already seen",
             [&](ReReadInput& in) {
                 // The same id as the one stored keeps the card away, whatever the text says.
                 notice(in, "7", hello);
                 in.noticeId = "7";
             },
             {},
             false},
            {"notice that is not Base64",
             [&](ReReadInput& in) { notice(in, "7", "%%%"); },
             {"warn home: the notice text is not Base64; not shown"},
             false},
            {"notice waits while a card is up",
             [&](ReReadInput& in) {
                 // No store step is expected either: a notice that was not shown must not be
                 // marked as seen, or it would be lost once the card closes.
                 notice(in, "7", hello);
                 in.alertOpen = true;
             },
             {},
             false},
            {"update offer",
             [](ReReadInput& in) { in.document["MAIN_CONFIG"]["VERSION"] = "2.0.0.0"; },
             {"store VERSION_ID=2000", "alert UPDATE system_update [UpdateNow] [VersionText]"},
             false},
            {"update offer made before",
             [](ReReadInput& in) {
                 in.document["MAIN_CONFIG"]["VERSION"] = "2.0.0.0";
                 in.lastOfferedVersion = 2000;
             },
             {},
             false},
            {"one card per re-read: the trial notice first",
             [&](ReReadInput& in) {
                 // Three causes at once give one card. The notice id and the version are not
                 // stored, so both can still come up in a later re-read.
                 trialEndsIn(in, 600);
                 notice(in, "7", hello);
                 in.document["MAIN_CONFIG"]["VERSION"] = "2.0.0.0";
             },
             {"store TestedAlert=true", "alert NORMAL timer [Confirm] Trial: 10 left"},
             false,
             kAutomatic,
             "[Location]",
             10},
            {"one card per re-read: the notice before the offer",
             [&](ReReadInput& in) {
                 // Without a trial the notice is next in line, and again the offer leaves no
                 // VERSION_ID behind.
                 notice(in, "7", hello);
                 in.document["MAIN_CONFIG"]["VERSION"] = "2.0.0.0";
             },
             {"store NOTICES_ID=7", "alert NORMAL notifications [Confirm] Hello"},
             false},
        };

        for (const Row& row : rows) {
            ReReadInput in;
            in.document = document();
            in.nowSeconds = kNow;
            in.ownVersion = "1.0.0.1";
            row.setup(in);
            const home::ReReadResult out = home::reRead(in, translated);
            QStringList steps;
            for (const Step& s : out.steps)
                steps << line(s);
            const QByteArray name = row.name;
            // Compares the whole list, so a missing, extra or reordered step fails; the message
            // prints both lists.
            QVERIFY2(steps == row.steps,
                     qPrintable(name + ": steps " + steps.join(" | ").toUtf8() + " instead of " +
                                row.steps.join(" | ").toUtf8()));
            QVERIFY2(out.connected == row.connected, name);
            QVERIFY2(out.serverLabel == row.server, name + ": " + out.serverLabel.c_str());
            QVERIFY2(out.locationLabel == row.location, name + ": " + out.locationLabel.c_str());
            QVERIFY2(out.testMinutes == row.minutes, name);
            // A card is up afterwards if one was up before or if the expected steps show one. The
            // lower-case word with its space matches the alert lines but not "store
            // TestedAlert=true".
            QVERIFY2(out.alertOpen == (in.alertOpen || row.steps.join(' ').contains("alert ")),
                     name);
        }
    }

    // Checks the values that go from the document to the screen without a step, first with the
    // keys present and then with an empty document.
    void labelsFromTheDocument() {
        ReReadInput in;
        in.document = document();
        in.document["USER"]["ICN"] = "G";
        in.document["USER"]["SHOWRELOAD"] = "Y";
        in.document["USER"]["TEST_CONSUM"] = "512";
        in.document["MAIN_CONFIG"]["PAYMENT"] = "OFF";
        // This comes from the input and not from the document, and is turned into the flag Y or N.
        in.logInUse = true;
        const home::ReReadResult out = home::reRead(in, translated);
        QCOMPARE(out.purchaseChannel, "G");
        QCOMPARE(out.reloadFlag, "Y");
        QCOMPARE(out.trialConsumption, "512");
        QCOMPARE(out.updateAddress, "https://u.example/get");
        QCOMPARE(out.logFlag, "Y");
        QVERIFY(!out.payment);
        QCOMPARE(out.subscriptionLabel, "[BuyPremium]");

        // Without the keys the document is silent: the channel shown stays, the flags are off.
        in.document = Json::object();
        // The channel is the one value here that falls back to what the input already holds;
        // without it an empty document would wipe the channel on screen.
        in.purchaseChannel = "G";
        in.logInUse = false;
        const home::ReReadResult empty = home::reRead(in, translated);
        QCOMPARE(empty.purchaseChannel, "G");
        QCOMPARE(empty.reloadFlag, "N");
        QCOMPARE(empty.logFlag, "N");
        QCOMPARE(empty.connected, std::optional<bool>(false));
    }

    // The label is the number of days with the translated unit behind it: 30 gives "30 [Day]".
    void subscriptionLabels() {
        ReReadInput in;
        in.document = document();
        in.document["USER"]["VIP"] = "TRUE";
        in.document["USER"]["EXPIRE_D"] = "30";
        home::ReReadResult out = home::reRead(in, translated);
        QVERIFY(out.subscriber);
        QCOMPARE(out.subscriptionLabel, "30 [Day]");
        QCOMPARE(out.labelColor, "GOLD");

        // A payment being activated: the label turns blue and the screen waits for it.
        in.document["USER"] = {{"VIP", "FALSE"}, {"EXPIRE_D", "PENDING"}, {"EXPIRE_H", "PENDING"}};
        // The USER object was replaced as a whole, so nothing of the subscriber's 30 days is left.
        // PENDING in place of a number makes the screen wait, although the user is not a
        // subscriber yet.
        out = home::reRead(in, translated);
        QVERIFY(!out.subscriber);
        QVERIFY(out.waiting);
        QCOMPARE(out.labelColor, "BLUE");
        QCOMPARE(out.subscriptionLabel, "[Pending]");
    }
};

// reRead is called as a plain function, so a core application without a display is enough.
QTEST_GUILESS_MAIN(HomeReReadTest)
#include "tst_home_reread.moc"

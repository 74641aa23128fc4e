// What a server row shows and how the log viewer cuts the log, without a view or an event loop.

#include <QSignalSpy>
#include <QTest>

#include "connection/browse/log_lines_model.h"
#include "connection/browse/log_tail.h"
#include "connection/browse/server_rows.h"

using Json = nlohmann::ordered_json;

namespace {

// Both bounds are inclusive and every line, the last one too, gets its line end. The text
// therefore closes with a line end, and a correct split must not count an empty line after it.
QByteArray numberedLines(int from, int to, const char* end = "\n") {
    QByteArray text;
    for (int i = from; i <= to; ++i)
        text += "line " + QByteArray::number(i) + end;
    return text;
}

// The same inclusive range without line ends, so expectedLines(51, 150) holds exactly 100 entries.
QStringList expectedLines(int from, int to) {
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

}  // namespace

// Calls the row, card and log functions directly with literal input. A slot with a _data partner
// runs once per row of it, and no test leaves state behind for another.
class BrowseRulesTest : public QObject {
    Q_OBJECT

private slots:
    // The rows stand on both sides of each edge: 1 to 499 is green, 500 to 799 amber, and 800 is
    // red. Text values of ping count as numbers when they parse.
    void latencyBadge_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("text");  // "" = no badge
        QTest::addColumn<QString>("tone");
        QTest::newRow("1") << QByteArray("{\"ping\":1}") << "1ms"
                           << "green";
        QTest::newRow("499") << QByteArray("{\"ping\":499}") << "499ms"
                             << "green";
        QTest::newRow("500 counts as amber") << QByteArray("{\"ping\":500}") << "500ms"
                                             << "amber";
        QTest::newRow("501") << QByteArray("{\"ping\":501}") << "501ms"
                             << "amber";
        QTest::newRow("799") << QByteArray("{\"ping\":799}") << "799ms"
                             << "amber";
        QTest::newRow("800") << QByteArray("{\"ping\":800}") << "800ms"
                             << "red";
        // A plain "below 500" check would make -1 green, so negative and zero pings need their own
        // branch before the ranges. Neither of the two gets the ms unit.
        QTest::newRow("-1 without unit") << QByteArray("{\"ping\":-1}") << "-1"
                                         << "red";
        QTest::newRow("0 is a dash") << QByteArray("{\"ping\":0}") << "-"
                                     << "grey";
        QTest::newRow("decimal text") << QByteArray("{\"ping\":\"250\"}") << "250ms"
                                      << "green";
        QTest::newRow("empty text") << QByteArray("{\"ping\":\"\"}") << ""
                                    << "";
        QTest::newRow("absent") << QByteArray("{\"id\":\"3\"}") << ""
                                << "";
        QTest::newRow("not a number") << QByteArray("{\"ping\":\"fast\"}") << ""
                                      << "";
    }
    void latencyBadge() {
        QFETCH(QByteArray, entry);
        QFETCH(QString, text);
        QFETCH(QString, tone);
        const auto badge = serverrows::latencyBadge(Json::parse(entry.toStdString()));
        // Empty expected text ends the test here, since reading through an absent badge would be
        // undefined. The tone column plays no part in those rows.
        if (text.isEmpty()) {
            QVERIFY(!badge);
            return;
        }
        QVERIFY(badge);
        QCOMPARE(badge->text, text);
        QCOMPARE(badge->tone, tone);
    }

    // The order is traffic type, core, then type. A "full" traffic type and an unknown core add no
    // image, while the type always adds one: vip.png stands in for unknown and missing values.
    // "XRAY" gives no core image, so the match is case-sensitive.
    void badgesComeInTheirOrder_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QStringList>("images");
        QTest::newRow("half xray free")
            << QByteArray("{\"traffic_type\":\"half\",\"core\":\"xray\",\"type\":\"free\"}")
            << QStringList{"half.png", "xray.png", "free.png"};
        QTest::newRow("sing test")
            << QByteArray("{\"traffic_type\":\"full\",\"core\":\"sing\",\"type\":\"test\"}")
            << QStringList{"sing.png", "time.png"};
        QTest::newRow("other type is vip")
            << QByteArray("{\"core\":\"XRAY\",\"type\":\"premium\"}") << QStringList{"vip.png"};
        QTest::newRow("nothing known") << QByteArray("{}") << QStringList{"vip.png"};
    }
    void badgesComeInTheirOrder() {
        QFETCH(QByteArray, entry);
        QFETCH(QStringList, images);
        // Comparing whole lists catches a swapped or surplus image as well as a missing one.
        QCOMPARE(serverrows::badgeImages(Json::parse(entry.toStdString())), images);
    }

    void onlyTheAutomaticKeyIsEmpty() {
        // The outer braces hold a pair that starts with a string, which nlohmann turns into an
        // object. Json::array states the inner type outright instead of leaving it to those brace
        // rules.
        Json autoOnly = {{"AUTO", Json::array({{{"id", "0"}}})}};
        QVERIFY(serverrows::isEmptyList(autoOnly));
        QVERIFY(serverrows::buildCards(autoOnly, "", "0").isEmpty());
        // A second key ends the empty state, yet only one card results, because AUTO never becomes
        // a card of its own.
        autoOnly["EUROPE"] = Json::array({{{"id", "5"}, {"subname", "Europe"}}});
        QVERIFY(!serverrows::isEmptyList(autoOnly));
        QCOMPARE(serverrows::buildCards(autoOnly, "", "0").size(), 1);
    }

    void cardsFollowTheGroupsAndTheChoice() {
        // ordered_json keeps the keys as written, so EUROPE comes before ASIA in the cards. A
        // sorting json type would swap them and break the indexes used below.
        const Json groups = {
            {"AUTO", Json::array({{{"id", "0"}}})},
            {"EUROPE", Json::array({{{"id", "5"},
                                     {"name", "Frankfurt"},
                                     {"icon", "de.png"},
                                     {"subname", "Europe"},
                                     {"ping", 120},
                                     {"type", "free"}},
                                    {{"id", "6"},
                                     {"name", "Paris"},
                                     {"icon", "fr.png"},
                                     {"subname", "ignored"},
                                     {"type", "vip"}}})},
            {"ASIA", Json::array({{{"id", "9"}, {"name", "Tokyo"}, {"subname", "Asia"}}})},
        };
        // Nothing opened yet: the group holding the choice starts open.
        QVariantList cards = serverrows::buildCards(groups, "", "6");
        // Three keys give two cards, as AUTO is left out. The size is checked first because the
        // lines below index both cards.
        QCOMPARE(cards.size(), 2);
        QVariantMap europe = cards[0].toMap();
        QCOMPARE(europe["name"].toString(), QStringLiteral("EUROPE"));
        // Caption and icon come from the first server of the group; the second one's "ignored"
        // must not show up.
        QCOMPARE(europe["caption"].toString(), QStringLiteral("Europe"));
        QCOMPARE(europe["icon"].toString(), QStringLiteral("de.png"));
        QCOMPARE(europe["count"].toInt(), 2);
        // Server 6 is the second entry of EUROPE, so the search for the choice has to look past
        // the first server of a group.
        QVERIFY(europe["expanded"].toBool());
        QVERIFY(!cards[1].toMap()["expanded"].toBool());
        const QVariantList rows = europe["servers"].toList();
        QCOMPARE(rows[0].toMap()["pingText"].toString(), QStringLiteral("120ms"));
        QVERIFY(!rows[0].toMap()["selected"].toBool());
        QVERIFY(rows[1].toMap()["selected"].toBool());
        // No ping means empty text, not the dash that a ping of 0 gets. A key that is absent from
        // the row also reads as an empty string here.
        QCOMPARE(rows[1].toMap()["pingText"].toString(), QString());

        // An opened group wins over the choice; "null" (after a collapse) closes all.
        cards = serverrows::buildCards(groups, "ASIA", "6");
        QVERIFY(!cards[0].toMap()["expanded"].toBool());
        QVERIFY(cards[1].toMap()["expanded"].toBool());
        // "null" is ordinary text that matches no group key. It has to differ from "", which would
        // open the group of server 6 again.
        cards = serverrows::buildCards(groups, "null", "6");
        QVERIFY(!cards[0].toMap()["expanded"].toBool());
        QVERIFY(!cards[1].toMap()["expanded"].toBool());
    }

    void a150LineLogShowsItsLast100AndCarriesTheRest() {
        const QByteArray log = numberedLines(1, 150);
        auto first = logtail::read(log, 0);
        QVERIFY(first);
        QCOMPARE(first->lines, expectedLines(51, 150));
        // nextSkip is the number of lines cut off the front: 150 - 100 = 50.
        QCOMPARE(first->nextSkip, 50);
        // The next read passes over 50 lines; with nothing new it shows the same 100.
        auto second = logtail::read(log, first->nextSkip);
        QVERIFY(second);
        QCOMPARE(second->lines, expectedLines(51, 150));
        // Skipping 50 of 150 leaves exactly 100, so nothing is cut and the carry falls to 0.
        // Passing each nextSkip on over an unchanged file thus gives 50, 0, 50, 0 with the same
        // lines every time.
        QCOMPARE(second->nextSkip, 0);
    }

    void exactly100LinesCarryNoSkip() {
        auto tail = logtail::read(numberedLines(1, 100), 0);
        QVERIFY(tail);
        QCOMPARE(tail->lines, expectedLines(1, 100));
        QCOMPARE(tail->nextSkip, 0);
    }

    // A skip beyond the end is a valid, empty result, unlike a failed read, which has no value at
    // all. The 20 lines that could not be skipped are not carried on.
    void aSkipLargerThanTheFileLeavesNothing() {
        auto tail = logtail::read(numberedLines(1, 30), 50);
        QVERIFY(tail);
        QVERIFY(tail->lines.isEmpty());
        QCOMPARE(tail->nextSkip, 0);
    }

    // A "\r\n" pair is one line end, and a lone "\r" counts too. Blank lines in the middle are
    // kept, a closing line end adds none, and empty input gives no lines rather than one empty
    // line.
    void everyUsualLineEndSplits() {
        QCOMPARE(logtail::splitLines("a\r\nb\nc\rd"), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(logtail::splitLines("a\n\nb\n"), (QStringList{"a", "", "b"}));
        QCOMPARE(logtail::splitLines(""), QStringList());
        // If "\r\n" split twice, 120 lines would become 240 and half of the last 100 would be
        // blank.
        auto tail = logtail::read(numberedLines(1, 120, "\r\n"), 0);
        QCOMPARE(tail->lines, expectedLines(21, 120));
    }

    // The display changes in place: rows that stay are neither removed nor inserted again, and
    // the model ends equal to the read whatever the shape of the change.
    void logLinesChangeInPlace_data() {
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("next");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<bool>("reset");
        const QStringList abc{"a", "b", "c"};
        QTest::newRow("first read") << QStringList() << abc << 0 << 3 << false;
        QTest::newRow("lines appended")
            << abc << QStringList{"a", "b", "c", "d", "e"} << 0 << 2 << false;
        QTest::newRow("tail moved on") << abc << QStringList{"b", "c", "d"} << 1 << 1 << false;
        // Dropping the first x leaves x, y, which is how the next read begins, so x, y is then
        // added at the end: one removed, two inserted. Matching by line text alone would be
        // ambiguous here.
        QTest::newRow("repeated lines")
            << QStringList{"x", "x", "y"} << QStringList{"x", "y", "x", "y"} << 1 << 2 << false;
        QTest::newRow("file emptied") << abc << QStringList() << 3 << 0 << false;
        // With no row to keep, one reset replaces the list and no row signals are sent. An emptied
        // file is different: its rows are removed.
        QTest::newRow("nothing in common") << abc << QStringList{"p", "q"} << 0 << 0 << true;
        QTest::newRow("unchanged") << abc << abc << 0 << 0 << false;
    }
    void logLinesChangeInPlace() {
        QFETCH(QStringList, shown);
        QFETCH(QStringList, next);
        QFETCH(int, removed);
        QFETCH(int, inserted);
        QFETCH(bool, reset);
        LogLinesModel model;
        // Filled before the signals are connected, so these first insertions stay out of the
        // counts.
        model.setLines(shown);
        int rowsRemoved = 0;
        int rowsInserted = 0;
        // Row signals give inclusive bounds, hence the + 1. The counts add up over several
        // signals, so the test does not fix how many signals a change takes.
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [&](const QModelIndex&, int first, int last) {
                             QCOMPARE(first, 0);  // always from the top
                             rowsRemoved += last - first + 1;
                         });
        QObject::connect(
            &model, &QAbstractItemModel::rowsInserted, &model,
            [&](const QModelIndex&, int first, int last) { rowsInserted += last - first + 1; });
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setLines(next);
        QCOMPARE(model.lines(), next);
        QCOMPARE(model.rowCount(), next.size());
        // An empty list has no last line to read. Otherwise this checks that views get the same
        // text through the role as lines() returns.
        if (!next.isEmpty())
            QCOMPARE(
                model.data(model.index(int(next.size()) - 1), LogLinesModel::LineRole).toString(),
                next.last());
        QCOMPARE(rowsRemoved, removed);
        QCOMPARE(rowsInserted, inserted);
        QCOMPARE(resets.size(), reset ? 1 : 0);
    }

    // The bytes ff and fe never occur in UTF-8, and one bad line refuses the whole read, the good
    // line before it included. The space after \xfe also matters to the compiler: without it the b
    // of "broken" would join the hex escape.
    void invalidUtf8EndsTheRead() {
        QVERIFY(!logtail::read(QByteArray("fine\n\xff\xfe broken\n"), 0));
        // Valid sequences of two and three bytes must pass, so the check cannot simply refuse
        // everything outside ASCII.
        auto text = logtail::read(QByteArray("caf\xc3\xa9 \xe2\x9c\x93\n"), 0);
        QVERIFY(text);
        QCOMPARE(text->lines, QStringList{QString::fromUtf8("café ✓")});
    }
};

// A core application is enough, because the model and the functions need no window. The moc output
// is included since the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(BrowseRulesTest)
#include "tst_browse_rules.moc"

// The connection supervisor's decisions as tables: each row is a run of events with their times
// and the decision after each, so a row reads like the log of one connection.

#include <QtTest>

#include "connection/supervisor/supervision.h"

using namespace supervision;

namespace {

// The reason is shown only for a move. Neither "move(?)" nor "?" occurs in an expected result, so
// a move without a reason or an unknown action fails its row.
QString text(const Decision& d) {
    switch (d.action) {
        case Action::Wait:
            return "wait";
        case Action::Probe:
            return "probe";
        case Action::Reconnect:
            return "reconnect";
        case Action::GiveUp:
            return "give-up";
        case Action::Move:
            switch (d.reason) {
                case Reason::NoAnswer:
                    return "move(silent)";
                case Reason::CoreStopped:
                    return "move(core)";
                case Reason::NetworkBack:
                    return "move(network)";
                case Reason::None:
                    return "move(?)";
            }
    }
    return "?";
}

// Events: "connect@T", "connect@T:checked", "disconnect@T", "look@T" (core running, no
// traffic), "look@T:down", "look@T:traffic", "probe@T:ok|fail", "moved@T:ok|fail",
// "net@T:off|on". The result is one word per event.
QString play(Watch& watch, const QString& script) {
    // The watch is the caller's and keeps its state from event to event, so the order of a script
    // matters. An unknown event ends the run with a text that matches no expected row.
    QStringList out;
    for (const QString& event : script.split(' ', Qt::SkipEmptyParts)) {
        const QString kind = event.section('@', 0, 0);
        const QString rest = event.section('@', 1);
        const int64_t at = rest.section(':', 0, 0).toLongLong();
        // Without a colon this is empty: a bare "look" then means a running core and no traffic, a
        // bare "connect" an unchecked connection, and a bare "probe" or "moved" a failure.
        const QString arg = rest.section(':', 1);
        // Connecting and disconnecting return no decision, so their word comes from the default
        // one and reads "wait".
        Decision d;
        if (kind == "connect") {
            watch.connected(at, arg == "checked");
        } else if (kind == "disconnect") {
            watch.disconnected();
        } else if (kind == "look") {
            d = watch.look({at, arg != "down", arg == "traffic"});
        } else if (kind == "probe") {
            d = watch.probeDone(at, arg == "ok");
        } else if (kind == "moved") {
            d = watch.moveDone(at, arg == "ok");
        } else if (kind == "net") {
            d = watch.networkChanged(at, arg == "on");
        } else {
            return "bad event " + event;
        }
        out << text(d);
    }
    return out.join(' ');
}

}  // namespace

// The scripts carry their own times, so nothing here sleeps, and limits can be tested to the
// millisecond by a pair of looks such as 11999 and 12000.
class SupervisionTest : public QObject {
    Q_OBJECT

private slots:
    void decisions_data() {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("decisions");

        QTest::newRow("nothing to watch before a connection")
            << "look@0:down look@60000 probe@60001:fail"
            << "wait wait wait";
        // Two looks in a row find the core down, which would later cause a move, yet both fall
        // inside the starting time.
        QTest::newRow("a starting core is left alone for 12 s")
            << "connect@0 look@2000:down look@11000:down look@11999 look@12000"
            << "wait wait wait wait probe";
        // The 10 s run from the answer at 12100, not from the request at 12000, so the next probe
        // is due at 22100.
        QTest::newRow("without traffic a probe every 10 s")
            << "connect@0 look@12000 probe@12100:ok look@14000 look@22099 look@22100"
            << "wait probe wait wait wait probe";
        // Traffic seen at 20000 counts like an answer and moves the next probe to 30000.
        QTest::newRow("traffic holds the probe off")
            << "connect@0 look@12000:traffic look@20000:traffic look@29999 look@30000"
            << "wait wait wait wait probe";
        // A checked connection skips the 12 s start: its first probe is due at 10000. The first
        // failure asks again at once and the second one, at 18000, moves.
        QTest::newRow("a dead server is noticed within 20 s of the last answer")
            << "connect@0:checked look@2000 look@10000 probe@14000:fail probe@18000:fail"
            << "wait wait probe probe move(silent)";
        // The answer at 10100 clears the earlier failure and starts a new period, which ends at
        // 20100.
        QTest::newRow("one lost answer is a blip")
            << "connect@0:checked look@10000 probe@10050:fail probe@10100:ok look@12000 "
               "look@20100"
            << "wait probe probe wait wait probe";
        QTest::newRow("a stopped core is seen on two looks in a row")
            << "connect@0 look@20000:down look@22000:down"
            << "wait wait move(core)";
        // The look at 16000 finds the core running and resets the count, so the one at 18000 is
        // again the first.
        QTest::newRow("a core stopped for one look only is not moved")
            << "connect@0 look@12000:traffic look@14000:down look@16000:traffic look@18000:down"
            << "wait wait wait wait wait";
        // A successful move at 11000 acts like a checked connection, with the next probe at 21000.
        QTest::newRow("after a move the new server is trusted for a probe period")
            << "connect@0:checked look@10000 probe@10001:fail probe@10002:fail moved@11000:ok "
               "look@13000 look@21000"
            << "wait probe probe move(silent) wait wait probe";
        // The first failed round is followed by 5 s (11000 to 16000), the second by 10 s (17000 to
        // 27000), and the third ends the watch. Only about 18 s of trouble have passed by then, so
        // it is the count that decides.
        QTest::newRow("rounds back off, then give up after three")
            << "connect@0:checked look@10000 probe@10001:fail probe@10002:fail "
               "moved@11000:fail look@15999 look@16000 moved@17000:fail look@26999 "
               "look@27000 moved@28000:fail look@40000"
            << "wait probe probe move(silent) wait wait move(silent) wait wait move(silent) "
               "give-up wait";
        // Trouble is counted from the first move at 22000, so the failure at 52000 reaches exactly
        // 30 s and gives up after two rounds.
        QTest::newRow("long rounds give up after 30 s of trouble")
            << "connect@0 look@20000:down look@22000:down moved@42000:fail look@47000 "
               "moved@52000:fail"
            << "wait wait move(core) wait move(core) give-up";
        // One millisecond less is 29999 ms of trouble, and another round is still allowed.
        QTest::newRow("long rounds go on until 30 s of trouble")
            << "connect@0 look@20000:down look@22000:down moved@42000:fail look@47000 "
               "moved@51999:fail"
            << "wait wait move(core) wait move(core) wait";
        // The move was under way at the disconnect, so its late failure must not start a new
        // round.
        QTest::newRow("the user's disconnect ends the trouble")
            << "connect@0 look@20000:down look@22000:down disconnect@23000 look@30000:down "
               "moved@31000:fail"
            << "wait wait move(core) wait wait wait";
        // Two looks at a stopped core decide nothing while offline. The reconnect is reported back
        // with the same "moved" event as a move.
        QTest::newRow("offline: nothing is moved, the return reconnects")
            << "connect@0:checked net@1000:off look@10000:down look@12000:down look@14000 "
               "net@20000:on moved@22000:ok look@24000"
            << "wait wait wait wait wait reconnect wait wait";
        // The first lost probe is still repeated; the second would mean a move, but the network is
        // known to be off by then.
        QTest::newRow("probes lost while the network went away move nothing")
            << "connect@0:checked look@10000 net@10500:off probe@11000:fail probe@12000:fail "
               "look@13000"
            << "wait probe wait probe wait wait";
        // The failed reconnect counts as a round: 5 s after 5000 the next attempt is a move, and
        // it keeps the network as its reason.
        QTest::newRow("a failed reconnect backs off, then moves")
            << "connect@0:checked net@1000:off net@2000:on moved@5000:fail look@10000"
            << "wait wait reconnect wait move(network)";
        QTest::newRow("the network coming back without a connection does nothing")
            << "net@0:off net@1000:on look@2000"
            << "wait wait wait";
        // Neither a probe nor a move had been asked for, so both failures are dropped.
        QTest::newRow("a report that comes late is ignored")
            << "connect@0 probe@1000:fail moved@2000:fail look@3000"
            << "wait wait wait wait";
    }

    void decisions() {
        QFETCH(QString, events);
        QFETCH(QString, decisions);
        // A new watch per row keeps rows independent, and its default timing is what the times in
        // the table rely on.
        Watch watch;
        QCOMPARE(play(watch, events), decisions);
    }

    // The waits between rounds come from the timing, and the last one repeats.
    void backOffFollowsTheTiming() {
        Timing timing;
        timing.maxRounds = 5;
        // The script has 55 s of trouble (22000 to 77000), more than the default 30 s, so the
        // limit is raised to let the count of rounds decide.
        timing.giveUpAfterMs = 1'000'000;
        Watch watch(timing);
        // Each failure arrives at the very time of its move, so the gaps are the bare waits: 5,
        // 10, 20 and again 20 s. The fifth failure gives up.
        QCOMPARE(play(watch,
                      "connect@0 look@20000:down look@22000:down moved@22000:fail "
                      "look@26999 look@27000 moved@27000:fail look@36999 look@37000 "
                      "moved@37000:fail look@56999 look@57000 moved@57000:fail "
                      "look@76999 look@77000 moved@77000:fail"),
                 QString("wait wait move(core) wait wait move(core) wait wait move(core) wait "
                         "wait move(core) wait wait move(core) give-up"));
        QCOMPARE(watch.watching(), false);
    }
};

QTEST_GUILESS_MAIN(SupervisionTest)
#include "tst_supervision.moc"

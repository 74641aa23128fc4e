#pragma once

#include <cstdint>

// The connection supervisor's decisions, apart from any event loop: what to do next, given what
// the flow last saw (traffic, the probe's answer, whether the core runs, the network) and the time.
// The flow (connection_supervisor.h) carries the decisions out and reports back.
namespace supervision {

struct Timing {
    // While no traffic is seen, a probe at most this often.
    int64_t probeEveryMs = 10000;
    // A started core is left alone this long: the host answers Start before the core is up, and
    // the core library waits up to 10 s for its ports.
    int64_t startGraceMs = 12000;
    // Without a working server for this long (from the first failure), the supervisor gives up.
    int64_t giveUpAfterMs = 30000;
    // Waits between rounds of moving; the last one repeats.
    int64_t backOffMs[3] = {5000, 10000, 20000};
    // Rounds of moving at most, however short they are.
    int maxRounds = 3;
};

enum class Action {
    Wait,       // nothing to do now
    Probe,      // probe through the core
    Move,       // leave the server: find another one that answers
    Reconnect,  // start the same server again (the network came back)
    GiveUp,     // no server answers: disconnect and tell the user
};

enum class Reason {
    None,
    NoAnswer,     // two probes in a row got nothing back
    CoreStopped,  // the core is not running (it died, or the host stopped it)
    NetworkBack,  // the network went away and came back
};

struct Decision {
    Action action = Action::Wait;
    Reason reason = Reason::None;
    bool operator==(const Decision&) const = default;
};

// What the flow saw at one look.
struct Look {
    int64_t nowMs = 0;
    bool coreRunning = false;
    // Bytes came back through the connection since the last look.
    bool trafficSeen = false;
};

class Watch {
public:
    explicit Watch(Timing timing = {}) : m_timing(timing) {}

    // A connection has just been started (by the user, or by a move or reconnect that the flow
    // has already checked, `verified`): the watch starts over.
    void connected(int64_t nowMs, bool verified = false);
    // The connection was ended (by the user, or the supervisor gave up): nothing to watch.
    void disconnected();

    Decision look(const Look& look);
    Decision probeDone(int64_t nowMs, bool answered);
    // The flow's move or reconnect ended: on a server that answers (`ok`), or on none.
    Decision moveDone(int64_t nowMs, bool ok);
    // The system's network went away (`online` false) or came back.
    Decision networkChanged(int64_t nowMs, bool online);

    bool watching() const { return m_phase != Phase::Idle; }
    // Rounds of moving in the present trouble (0 while everything works).
    int rounds() const { return m_rounds; }

private:
    enum class Phase { Idle, Watching, Probing, Moving, BackingOff };

    Decision move(int64_t nowMs, Reason reason);

    Timing m_timing;
    Phase m_phase = Phase::Idle;
    Reason m_reason = Reason::None;
    int64_t m_graceUntil = 0;
    int64_t m_lastAlive = 0;
    int64_t m_lastProbe = 0;
    int m_failedProbes = 0;
    // Looks in a row that found the core stopped: the user's disconnect stops the core a moment
    // before it removes the connected-server record, so one such look proves nothing.
    int m_downLooks = 0;
    bool m_offline = false;
    // The present trouble: since when, how many rounds of moving, when the next one starts.
    int64_t m_troubleSince = -1;
    int m_rounds = 0;
    int64_t m_retryAt = 0;
};

}  // namespace supervision

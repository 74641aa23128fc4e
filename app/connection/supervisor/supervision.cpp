/*
 * A state machine with no timer and no I/O: each call brings the time and an observation, and
 * returns the one action the caller has to carry out. look() starts probes and moves, and
 * probeDone() and moveDone() take their results, ignoring one that arrives in another phase. While
 * such an action is out, look() answers Wait, so its result has to be reported or the watch stays
 * there until connected() or disconnected().
 */
#include "connection/supervisor/supervision.h"

#include <algorithm>
#include <iterator>

namespace supervision {

void Watch::connected(int64_t nowMs, bool verified) {
    m_phase = Phase::Watching;
    m_reason = Reason::None;
    // A connection the flow has just seen answering needs no grace and no probe for a while.
    m_graceUntil = verified ? nowMs : nowMs + m_timing.startGraceMs;
    // With the default timing and no traffic, the first probe comes 12 s after an unverified start
    // (the grace) and 10 s after a verified one.
    m_lastAlive = nowMs;
    m_lastProbe = verified ? nowMs : 0;
    m_failedProbes = 0;
    m_downLooks = 0;
    m_troubleSince = -1;
    m_rounds = 0;
    m_retryAt = 0;
}

void Watch::disconnected() {
    m_phase = Phase::Idle;
    m_reason = Reason::None;
    m_failedProbes = 0;
    m_troubleSince = -1;
    m_rounds = 0;
}

Decision Watch::move(int64_t nowMs, Reason reason) {
    // Only the first failure sets the start of the trouble, so the give-up time runs across all
    // rounds.
    if (m_troubleSince < 0)
        m_troubleSince = nowMs;
    m_phase = Phase::Moving;
    m_reason = reason;
    return {Action::Move, reason};
}

Decision Watch::look(const Look& look) {
    switch (m_phase) {
        case Phase::Idle:
        case Phase::Probing:
        case Phase::Moving:
            return {};
        case Phase::BackingOff:
            if (m_offline || look.nowMs < m_retryAt)
                return {};
            return move(look.nowMs, m_reason);
        case Phase::Watching:
            break;
    }
    // Without a network nothing can answer; moving would only use up the servers.
    if (m_offline || look.nowMs < m_graceUntil)
        return {};
    if (!look.coreRunning) {
        if (++m_downLooks < 2)
            return {};
        m_downLooks = 0;
        return move(look.nowMs, Reason::CoreStopped);
    }
    m_downLooks = 0;
    if (look.trafficSeen) {
        m_lastAlive = look.nowMs;
        return {};
    }
    if (look.nowMs - m_lastAlive >= m_timing.probeEveryMs &&
        look.nowMs - m_lastProbe >= m_timing.probeEveryMs) {
        m_phase = Phase::Probing;
        m_lastProbe = look.nowMs;
        return {Action::Probe, Reason::None};
    }
    return {};
}

Decision Watch::probeDone(int64_t nowMs, bool answered) {
    if (m_phase != Phase::Probing)
        return {};
    if (answered) {
        m_phase = Phase::Watching;
        m_failedProbes = 0;
        m_lastAlive = nowMs;
        return {};
    }
    // One lost answer can be a blip of the path; a second one at once confirms it, so a dead
    // server is noticed within two probe periods' worth of time at worst.
    if (++m_failedProbes < 2) {
        // The phase stays Probing, so that the second probe's result is accepted.
        m_lastProbe = nowMs;
        return {Action::Probe, Reason::None};
    }
    m_failedProbes = 0;
    // The network went away while the probe was out, so its failure says nothing about the server.
    if (m_offline) {
        m_phase = Phase::Watching;
        return {};
    }
    return move(nowMs, Reason::NoAnswer);
}

Decision Watch::moveDone(int64_t nowMs, bool ok) {
    if (m_phase != Phase::Moving)
        return {};
    if (ok) {
        connected(nowMs, true);
        return {};
    }
    ++m_rounds;
    if (m_rounds >= m_timing.maxRounds || nowMs - m_troubleSince >= m_timing.giveUpAfterMs) {
        disconnected();
        return {Action::GiveUp, Reason::None};
    }
    // With the defaults, the first failed round waits 5 s, the second 10 s, and the third gives
    // up.
    const int last = int(std::size(m_timing.backOffMs)) - 1;
    m_retryAt = nowMs + m_timing.backOffMs[std::min(m_rounds - 1, last)];
    m_phase = Phase::BackingOff;
    return {};
}

Decision Watch::networkChanged(int64_t nowMs, bool online) {
    const bool wasOffline = m_offline;
    m_offline = !online;
    // Only the step from offline to online acts; a repeated report changes nothing.
    if (!online || !wasOffline)
        return {};
    if (m_phase == Phase::Watching || m_phase == Phase::BackingOff) {
        if (m_troubleSince < 0)
            m_troubleSince = nowMs;
        m_phase = Phase::Moving;
        m_reason = Reason::NetworkBack;
        return {Action::Reconnect, Reason::NetworkBack};
    }
    return {};
}

}  // namespace supervision

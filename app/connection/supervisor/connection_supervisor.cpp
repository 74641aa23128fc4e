#include "connection/supervisor/connection_supervisor.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QUrl>

#include "connection/refresh/connected_record.h"
#include "connection/refresh/send_server_status.h"
#include "connection/vpn_manager.h"
#include "shell/config_document.h"
#include "shell/fire_and_forget.h"
#include "shell/preference_store.h"

using supervision::Action;
using supervision::Decision;
using supervision::Reason;

// Off unless asked for (QT_LOGGING_RULES="tovren.supervisor.debug=true").
Q_LOGGING_CATEGORY(lcSupervisor, "tovren.supervisor", QtWarningMsg)

namespace {

// Between two probes of a core that is not listening yet.
constexpr qint64 kCoreUpPollMs = 500;
// After a start that replaces a running core: the host starts on a worker of its own, and the
// core library ends the old core before it readies the new one; a probe sent at once could still
// reach the old core.
constexpr qint64 kSwitchSettleMs = 500;

QCoro::Task<void> sendStatus(std::shared_ptr<SendServerStatus> sender, QPointer<QObject> owner,
                             QString status, QString serverId) {
    co_await sender->send(owner, status, serverId);
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

ConnectionSupervisor::ConnectionSupervisor(ConnectionServices services, Options options,
                                           QObject* parent)
    : QObject(parent),
      m_services(services),
      m_options(std::move(options)),
      m_servers(services.store, [now = services.nowMs] { return int64_t(now() / 1000); }),
      m_watch(m_options.timing),
      m_status(std::make_shared<SendServerStatus>(services)) {}

ConnectionSupervisor::~ConnectionSupervisor() = default;

void ConnectionSupervisor::start() {
    if (m_options.watchNetwork)
        watchNetworkInformation();
    fireAndForget(run(), "connection supervisor");
}

void ConnectionSupervisor::watchNetworkInformation() {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                using R = QNetworkInformation::Reachability;
                if (reachability == R::Unknown)
                    return;
                networkChanged(reachability != R::Disconnected);
            });
}

void ConnectionSupervisor::standDown() {
    m_stoodDown = true;
    m_watch.disconnected();
    m_watchedId.clear();
}

void ConnectionSupervisor::networkChanged(bool online) {
    if (m_stoodDown)
        return;
    const Decision decision = m_watch.networkChanged(m_services.nowMs(), online);
    if (decision.action == Action::Wait || m_busy)
        return;
    fireAndForget(act(decision), "reconnecting after the network came back");
}

QCoro::Task<void> ConnectionSupervisor::run() {
    QPointer<ConnectionSupervisor> self(this);
    while (self && !m_stoodDown) {
        co_await m_services.delay(m_options.lookEveryMs);
        if (!self || m_stoodDown)
            co_return;
        if (m_busy)
            continue;
        try {
            co_await lookOnce();
        } catch (const std::exception& e) {
            // A bridge failure ends this look; the next one starts from what it finds.
            qWarning() << "connection supervisor:" << e.what();
            m_busy = false;
        }
    }
}

std::string ConnectionSupervisor::recorded(const char* key) const {
    return m_services.store.getString(key).value_or("");
}

bool ConnectionSupervisor::recordIsOurs() const {
    return !m_stoodDown && !m_watchedId.empty() &&
           recorded(pref::kConnectedServerId) == m_watchedId;
}

QCoro::Task<void> ConnectionSupervisor::lookOnce() {
    QPointer<ConnectionSupervisor> self(this);
    const std::string id = recorded(pref::kConnectedServerId);
    if (id.empty()) {
        // Disconnected by the user, or the account is gone: nothing to keep up.
        m_watch.disconnected();
        m_watchedId.clear();
        co_return;
    }
    const bool running = co_await m_services.vpn.isRunning();
    if (!self)
        co_return;
    qCDebug(lcSupervisor) << "look" << QString::fromStdString(id) << running;
    if (recorded(pref::kConnectedServerId) != id)
        co_return;
    if (id != m_watchedId) {
        // A connection someone else started; watched once its core runs (a record left over
        // from an earlier run, with no core, is not ours to revive).
        if (running) {
            m_watchedId = id;
            m_watch.connected(m_services.nowMs());
            m_troubleFromName.clear();
            m_offReported = false;
            m_refreshed = false;
        }
        co_return;
    }
    const bool traffic = m_options.trafficSeen && m_options.trafficSeen();
    co_await act(m_watch.look({m_services.nowMs(), running, traffic}));
}

QCoro::Task<void> ConnectionSupervisor::act(Decision decision) {
    QPointer<ConnectionSupervisor> self(this);
    m_busy = true;
    while (self && decision.action != Action::Wait) {
        qCDebug(lcSupervisor) << "decision" << int(decision.action) << int(decision.reason) << "on"
                              << QString::fromStdString(m_watchedId);
        switch (decision.action) {
            case Action::Probe: {
                const liveness::Result result = co_await probeOnce();
                if (!self)
                    co_return;
                decision =
                    m_watch.probeDone(m_services.nowMs(), result == liveness::Result::Answered);
                break;
            }
            case Action::Move:
            case Action::Reconnect: {
                MoveEnd end = MoveEnd::Abandoned;
                if (decision.action == Action::Move)
                    end = co_await moveAway(decision.reason);
                else
                    end = co_await reconnect();
                if (!self)
                    co_return;
                if (end == MoveEnd::Abandoned) {
                    m_watch.disconnected();
                    m_watchedId.clear();
                    decision = {};
                } else {
                    decision = m_watch.moveDone(m_services.nowMs(), end == MoveEnd::Moved);
                }
                break;
            }
            case Action::GiveUp:
                co_await giveUp();
                decision = {};
                break;
            case Action::Wait:
                break;
        }
    }
    if (self)
        m_busy = false;
}

QCoro::Task<liveness::Result> ConnectionSupervisor::probeOnce() {
    const configdoc::Json doc = configdoc::read(m_services.store).value_or(configdoc::Json());
    const QString port =
        q(configdoc::anyAsText(configdoc::section(doc, "MAIN_CONFIG"), "SOCKSPORT"));
    bool ok = false;
    const uint socks = port.toUInt(&ok);
    ++m_probes;
    qCDebug(lcSupervisor) << "probe through" << socks;
    co_return co_await liveness::probe(ok && socks < 65536 ? quint16(socks) : 0,
                                       QUrl(q(recorded(pref::kUrl))), m_options.probeTimeout);
}

QCoro::Task<bool> ConnectionSupervisor::answers() {
    QPointer<ConnectionSupervisor> self(this);
    co_await m_services.delay(kSwitchSettleMs);
    if (!self || !recordIsOurs())
        co_return false;
    const qint64 until = m_services.nowMs() + m_options.timing.startGraceMs;
    int silent = 0;
    while (m_services.nowMs() < until) {
        const liveness::Result result = co_await probeOnce();
        if (!self)
            co_return false;
        if (result == liveness::Result::Answered)
            co_return true;
        // A core that took the connection and answered nothing twice has a dead server; one
        // that does not listen yet is still starting.
        if (result == liveness::Result::Silent && ++silent >= 2)
            co_return false;
        co_await m_services.delay(kCoreUpPollMs);
        if (!self || !recordIsOurs())
            co_return false;
    }
    co_return false;
}

void ConnectionSupervisor::storeRecord(const ServerManager::Json& server) {
    connectedrecord::store(m_services.store, server);
    m_watchedId = configdoc::anyAsText(server, "id");
}

void ConnectionSupervisor::removeRecord() {
    connectedrecord::forget(m_services.store);
}

void ConnectionSupervisor::report(const QString& status, const std::string& serverId) {
    fireAndForget(sendStatus(m_status, QPointer<QObject>(this), status, q(serverId)),
                  "supervisor status report");
}

QCoro::Task<ConnectionSupervisor::MoveEnd> ConnectionSupervisor::moveAway(Reason reason) {
    QPointer<ConnectionSupervisor> self(this);
    if (!recordIsOurs())
        co_return MoveEnd::Abandoned;
    const std::string from = m_watchedId;
    if (m_troubleFromName.isEmpty())
        m_troubleFromName = q(recorded(pref::kConnectedServerName));

    if (reason == Reason::CoreStopped && !m_refreshed) {
        // The host stops the core when the service calls the server or the account inactive:
        // the fresh document says which (an ended account ends the program there).
        m_refreshed = true;
        co_await m_services.refresh(QPointer<QObject>(this), true);
        if (!self)
            co_return MoveEnd::Abandoned;
        if (!recordIsOurs())
            co_return MoveEnd::Abandoned;
    }

    m_leftOut.insert(from);
    if (!m_offReported) {
        m_offReported = true;
        report(QStringLiteral("OFF"), from);
    }

    for (int tried = 0; tried < m_options.candidatesPerRound; ++tried) {
        if (!recordIsOurs())
            co_return MoveEnd::Abandoned;
        ServerManager::Ids leftOut = m_leftOut;
        // A pick that the service has withdrawn is not tried.
        const std::string picked = recorded(pref::kCustomSelectedServer);
        if (!picked.empty() && configdoc::text(m_servers.getSelected(picked), "status") != "active")
            leftOut.insert(picked);
        ServerManager::Json next = m_servers.getSelectedForConnect(leftOut);
        if (next.empty() && tried == 0) {
            // Every usable server failed once in this run: more likely the way out than all of
            // them, so the round tries them again, the one that failed last after the others.
            for (const std::string& id : m_leftOut)
                if (id != from)
                    leftOut.erase(id);
            next = m_servers.getSelectedForConnect(leftOut);
            if (next.empty())
                next = m_servers.getSelectedForConnect();
        }
        if (next.empty())
            break;
        storeRecord(next);
        ++m_starts;
        qCDebug(lcSupervisor) << "trying" << QString::fromStdString(m_watchedId);
        co_await m_services.vpn.sTART(QPointer<QObject>(this));
        if (!self)
            co_return MoveEnd::Abandoned;
        const bool ok = co_await answers();
        if (!self)
            co_return MoveEnd::Abandoned;
        if (!recordIsOurs()) {
            // The user acted while the server was tried; what they did stands.
            co_return MoveEnd::Abandoned;
        }
        if (ok) {
            report(QStringLiteral("ON"), m_watchedId);
            m_offReported = false;
            m_refreshed = false;
            emit moved(m_troubleFromName, q(recorded(pref::kConnectedServerName)));
            m_troubleFromName.clear();
            co_return MoveEnd::Moved;
        }
        m_leftOut.insert(m_watchedId);
    }
    co_return MoveEnd::NoneAnswered;
}

QCoro::Task<ConnectionSupervisor::MoveEnd> ConnectionSupervisor::reconnect() {
    QPointer<ConnectionSupervisor> self(this);
    if (!recordIsOurs())
        co_return MoveEnd::Abandoned;
    // The connections the core held went with the old network; a fresh start gives it new ones.
    ++m_starts;
    co_await m_services.vpn.sTART(QPointer<QObject>(this));
    if (!self)
        co_return MoveEnd::Abandoned;
    const bool ok = co_await answers();
    if (!self || !recordIsOurs())
        co_return MoveEnd::Abandoned;
    co_return ok ? MoveEnd::Moved : MoveEnd::NoneAnswered;
}

QCoro::Task<void> ConnectionSupervisor::giveUp() {
    QPointer<ConnectionSupervisor> self(this);
    if (!recordIsOurs())
        co_return;
    const std::string id = m_watchedId;
    co_await m_services.vpn.sTOP();
    if (!self || !recordIsOurs())
        co_return;
    removeRecord();
    m_watchedId.clear();
    if (!m_offReported)
        report(QStringLiteral("OFF"), id);
    m_offReported = false;
    m_refreshed = false;
    m_troubleFromName.clear();
    emit gaveUp();
}

#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "connection/connection_services.h"
#include "connection/server_manager.h"
#include "connection/supervisor/liveness_probe.h"
#include "connection/supervisor/supervision.h"

class SendServerStatus;

// Keeps a connection alive without the user: while a connection is recorded and its core runs,
// it looks every few seconds whether the core still runs and, while no traffic is seen, probes
// through the core. A server that stopped answering is left for another one that answers, chosen
// by the connect flow's rules without the servers that failed in this run; "OFF" and "ON" are
// reported as for the user's own change. When none answers, the connection ends and the user is
// told. It stands beside the home screen's flows: whatever the user or the refresh does to the
// connected-server record wins, and the supervisor starts over from what it finds.
class ConnectionSupervisor : public QObject {
    Q_OBJECT
public:
    struct Options {
        supervision::Timing timing;
        // How often the supervisor looks at the connection.
        qint64 lookEveryMs = 2000;
        std::chrono::milliseconds probeTimeout{4000};
        // Servers tried in one round of moving.
        int candidatesPerRound = 3;
        // Follow the system's network reachability (Qt's network information).
        bool watchNetwork = true;
        // True when bytes came back through the connection since the last call; none by default
        // (the probe is then the only sign of life).
        std::function<bool()> trafficSeen;
    };

    ConnectionSupervisor(ConnectionServices services, Options options, QObject* parent = nullptr);
    ~ConnectionSupervisor() override;

    // Starts looking; it goes on for the supervisor's life or until `standDown`.
    void start();
    // The program ends: no more looks, moves or reports.
    void standDown();

    // The servers left out of the choice for the rest of this run.
    const ServerManager::Ids& leftOut() const { return m_leftOut; }
    // Connections the supervisor started itself (each server tried counts).
    int startsMade() const { return m_starts; }
    // Probes sent while watching and while trying servers.
    int probesMade() const { return m_probes; }

    // The network went away or came back (also fed by Qt's network information).
    void networkChanged(bool online);

signals:
    // The connection left `fromName` for `toName`, which answers.
    void moved(const QString& fromName, const QString& toName);
    // No server answered: the connection was ended.
    void gaveUp();

private:
    enum class MoveEnd { Moved, NoneAnswered, Abandoned };

    QCoro::Task<void> run();
    QCoro::Task<void> lookOnce();
    QCoro::Task<void> act(supervision::Decision decision);
    QCoro::Task<MoveEnd> moveAway(supervision::Reason reason);
    QCoro::Task<MoveEnd> reconnect();
    // No server answers: the connection ends, and only here (or by the user) is it stopped, which
    // in tunnel mode releases the tunnel. Moves and reconnects start the next core over the
    // running one, so the tunnel stays up and nothing leaves in clear between two servers.
    QCoro::Task<void> giveUp();
    // Waits for a started core and probes through it.
    QCoro::Task<bool> answers();
    QCoro::Task<liveness::Result> probeOnce();
    void watchNetworkInformation();
    // True while the connected-server record is still the one the supervisor knows: otherwise
    // the user or the refresh changed the connection and the supervisor lets go.
    bool recordIsOurs() const;
    void storeRecord(const ServerManager::Json& server);
    void removeRecord();
    void report(const QString& status, const std::string& serverId);
    std::string recorded(const char* key) const;

    ConnectionServices m_services;
    Options m_options;
    ServerManager m_servers;
    supervision::Watch m_watch;
    std::shared_ptr<SendServerStatus> m_status;
    // The connection being watched, as the record names it.
    std::string m_watchedId;
    // The present trouble: the server it began on, and whether its "OFF" went out.
    QString m_troubleFromName;
    bool m_offReported = false;
    bool m_refreshed = false;
    ServerManager::Ids m_leftOut;
    int m_starts = 0;
    int m_probes = 0;
    bool m_busy = false;
    bool m_stoodDown = false;
};

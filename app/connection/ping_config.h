#pragma once

#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class PreferenceStore;

// Measures every server's latency on one background worker at a time and stores the ping list,
// unless a connection has come up meanwhile (latencies through the tunnel mean nothing).
class PingConfig : public QObject {
    Q_OBJECT
public:
    using IsRunning = std::function<QCoro::Task<bool>()>;

    PingConfig(PreferenceStore& store, IsRunning isRunning,
               std::chrono::milliseconds connectTimeout = std::chrono::seconds(2),
               QObject* parent = nullptr);
    ~PingConfig() override;

    // Starts a run unless one is in progress or a connection is up; returns once it is started.
    QCoro::Task<void> runPing();
    bool inProgress() const { return m_inProgress; }

signals:
    // A run's result arrived; `stored` is false when it was dropped because a connection is up
    // or the store was wiped since the run started.
    void finished(bool stored);

private:
    struct Mailbox;
    QCoro::Task<void> receive(std::string scrambled);

    PreferenceStore& m_store;
    IsRunning m_isRunning;
    std::chrono::milliseconds m_timeout;
    bool m_inProgress = false;
    // The store's wipe count when the running measurement started.
    uint64_t m_wipesAtStart = 0;
    std::shared_ptr<Mailbox> m_mailbox;
};

#include "connection/ping_config.h"

#include <QMetaObject>
#include <mutex>
#include <thread>

#include "connection/latency.h"
#include "shell/config_document.h"
#include "shell/filter.h"
#include "shell/fire_and_forget.h"
#include "shell/preference_store.h"

// The worker's only way back: it posts its result to the owner while the owner lives. The owner
// clears `target` under the lock when it goes, so a late worker posts nothing.
struct PingConfig::Mailbox {
    std::mutex mutex;
    PingConfig* target = nullptr;
};

PingConfig::PingConfig(PreferenceStore& store, IsRunning isRunning,
                       std::chrono::milliseconds connectTimeout, QObject* parent)
    : QObject(parent),
      m_store(store),
      m_isRunning(std::move(isRunning)),
      m_timeout(connectTimeout),
      m_mailbox(std::make_shared<Mailbox>()) {
    m_mailbox->target = this;
}

PingConfig::~PingConfig() {
    std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->target = nullptr;
}

QCoro::Task<void> PingConfig::runPing() {
    if (m_inProgress)
        co_return;
    QPointer<PingConfig> self(this);
    bool running = co_await m_isRunning();
    if (!self || running || m_inProgress)
        co_return;
    m_inProgress = true;
    m_wipesAtStart = m_store.wipes();

    // The worker gets the stored text and nothing else: it shares no memory with the UI.
    std::string stored = m_store.getString(pref::kConfig).value_or(std::string());
    std::thread([mailbox = m_mailbox, stored = std::move(stored), timeout = m_timeout] {
        std::string document = Filter::sharedDecrypt(stored);
        std::string scrambled =
            Filter::sharedEncrypt(latency::measureDocument(document, timeout).dump());
        std::lock_guard lock(mailbox->mutex);
        if (PingConfig* target = mailbox->target) {
            QMetaObject::invokeMethod(
                target,
                [target, text = std::move(scrambled)]() mutable {
                    fireAndForget(target->receive(std::move(text)), "storing the ping list");
                },
                Qt::QueuedConnection);
        }
    }).detach();
}

QCoro::Task<void> PingConfig::receive(std::string scrambled) {
    if (scrambled.empty())
        co_return;
    m_inProgress = false;
    QPointer<PingConfig> self(this);
    bool running = true;
    try {
        running = co_await m_isRunning();
    } catch (...) {
        // Without an answer from the host the result cannot be trusted: drop it.
    }
    if (!self)
        co_return;
    // Latencies of the servers of an account that was wiped meanwhile must not come back.
    const bool store = !running && m_store.wipes() == m_wipesAtStart;
    if (store)
        m_store.setString(pref::kPingList, scrambled);
    emit finished(store);
}

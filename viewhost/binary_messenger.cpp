/*
 * Carries messages and their answers as queued Qt events bound to one context object, so both run
 * on that object's thread. A send queues a deliver, which looks the handler up at that moment, not
 * when the message was sent, and gives it a reply function holding a shared PendingReply. The
 * first answer, or the loss of the last copy of that function, queues the sender's reply.
 */
#include "binary_messenger.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>

namespace viewhost {

namespace {

// The one answer to one message, posted back to the sender's thread.
class PendingReply {
public:
    PendingReply(QObject* context, BinaryReply senderReply)
        : m_context(context), m_senderReply(std::move(senderReply)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    ~PendingReply() {
        if (!m_answered)
            post(Bytes{});
    }

    void answer(Bytes reply) {
        if (m_answered) {
            qWarning() << "viewhost: a message was answered twice; the second answer is dropped";
            return;
        }
        m_answered = true;
        post(std::move(reply));
    }

private:
    // Runs once per object, guarded by m_answered, which is why the sender's function can be moved
    // out. The QPointer reads null once the messenger's context is destroyed, and the reply is
    // then dropped.
    void post(Bytes reply) {
        if (!m_context || !m_senderReply)
            return;
        QMetaObject::invokeMethod(
            m_context.data(),
            [fn = std::move(m_senderReply), reply = std::move(reply)]() mutable {
                fn(std::move(reply));
            },
            Qt::QueuedConnection);
    }

    QPointer<QObject> m_context;
    BinaryReply m_senderReply;
    bool m_answered = false;
};

}  // namespace

QueuedMessenger::QueuedMessenger() : m_context(std::make_unique<QObject>()) {}

QueuedMessenger::~QueuedMessenger() = default;

void QueuedMessenger::send(const std::string& channel, Bytes message, BinaryReply reply) {
    // Capturing the raw this relies on the messenger owning m_context: Qt discards calls still
    // queued for a destroyed object.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, channel, message = std::move(message), reply = std::move(reply)]() mutable {
            deliver(channel, std::move(message), std::move(reply));
        },
        Qt::QueuedConnection);
}

void QueuedMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
    // m_handlers has no lock, so changes must come from the thread that runs deliver.
    Q_ASSERT(QThread::currentThread() == m_context->thread());
    if (handler)
        m_handlers[channel] = std::move(handler);
    else
        m_handlers.erase(channel);
}

void QueuedMessenger::deliver(const std::string& channel, Bytes message, BinaryReply reply) {
    auto pending = std::make_shared<PendingReply>(m_context.get(), std::move(reply));
    auto it = m_handlers.find(channel);
    if (it == m_handlers.end())
        return;  // `pending` answers with the empty reply
    // A copy, so that a handler may replace or remove itself while it runs.
    BinaryMessageHandler handler = it->second;
    // Exceptions must not escape into Qt's event loop. After a throw the sender still gets the
    // empty reply, unless the handler had answered or kept a copy of the reply function.
    try {
        handler(std::move(message),
                [pending](Bytes answer) { pending->answer(std::move(answer)); });
    } catch (const std::exception& e) {
        qWarning() << "viewhost: handler of" << channel.c_str() << "failed:" << e.what();
    } catch (...) {
        qWarning() << "viewhost: handler of" << channel.c_str() << "failed";
    }
}

}  // namespace viewhost

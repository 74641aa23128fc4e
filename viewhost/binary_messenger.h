#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "standard_codec.h"

namespace viewhost {

// Answers one message. Call it once; a second call is ignored. When every copy is dropped without
// an answer, the sender receives the empty reply (nobody implements it), so no caller waits
// forever.
using BinaryReply = std::function<void(Bytes reply)>;
using BinaryMessageHandler = std::function<void(Bytes message, BinaryReply reply)>;

// Named channels between the host and the UI module, which share one messenger in one process.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;

    // Sends `message` on `channel`. The channel's handler runs later on the main thread, never
    // inside this call; `reply` (may be empty) is likewise called later on the main thread with
    // the handler's answer, or with the empty reply when the channel has no handler.
    virtual void send(const std::string& channel, Bytes message, BinaryReply reply) = 0;

    // Installs the handler of `channel`, replacing any earlier one; an empty function removes it.
    // Call on the main thread.
    virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

// The in-process messenger. Every delivery (message or reply) is a queued event on the thread that
// created the messenger (the main thread), so a handler is never re-entered from inside `send`
// or from inside another handler, and messages arrive in the order they were sent.
class QueuedMessenger final : public BinaryMessenger {
public:
    QueuedMessenger();
    ~QueuedMessenger() override;

    void send(const std::string& channel, Bytes message, BinaryReply reply) override;
    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

private:
    void deliver(const std::string& channel, Bytes message, BinaryReply reply);

    // Queued events are bound to this object: when the messenger goes, undelivered ones go too.
    std::unique_ptr<QObject> m_context;
    std::unordered_map<std::string, BinaryMessageHandler> m_handlers;
};

}  // namespace viewhost

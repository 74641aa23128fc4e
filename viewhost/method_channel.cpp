/*
 * Carries method calls over a binary messenger in both directions. On the calling side a coroutine
 * encodes the call, sends it, sleeps until the reply bytes arrive, then turns them into a value or
 * one of the exceptions built here. On the answering side the installed handler gets the decoded
 * call with a one-shot result object, which encodes the answer and hands it to the messenger's
 * reply function. Caller and reply callback meet in a small shared state, so either may outlive
 * the other.
 */
#include "method_channel.h"

#include <QDebug>

namespace viewhost {

// The base is built first, so the text is composed from code and message before the members below
// move them away. With code "refused-scheme" and no message it ends in "failed: refused-scheme".
MethodErrorReply::MethodErrorReply(std::string channel, std::string method, std::string code,
                                   std::optional<std::string> message, EncodableValue details)
    : ChannelError(channel, method,
                   method + " on " + channel + " failed: " + code +
                       (message ? ": " + *message : std::string())),
      m_code(std::move(code)),
      m_message(std::move(message)),
      m_details(std::move(details)) {}

MethodNotImplemented::MethodNotImplemented(std::string channel, std::string method)
    : ChannelError(channel, method, method + " is not implemented on " + channel) {}

// The value is cut to 80 in the text, so a large reply cannot flood a log; actual() still gives it
// whole.
MethodReplyTypeError::MethodReplyTypeError(std::string channel, std::string method,
                                           std::string expected, EncodableValue actual)
    : ChannelError(channel, method,
                   method + " on " + channel + " replied " + typeName(actual) + " " +
                       describe(actual, 80) + ", expected " + expected),
      m_expected(std::move(expected)),
      m_actual(std::move(actual)) {}

MalformedReply::MalformedReply(std::string channel, std::string method, const std::string& reason)
    : ChannelError(channel, method, method + " on " + channel + ": malformed reply: " + reason) {}

// Encoding throws before send() runs, so the reply function is still unused when the catch block
// answers with the error.
void MethodResult::success(const EncodableValue& value) {
    try {
        send(StandardMethodCodec::encodeSuccessEnvelope(value));
    } catch (const EncodeError& e) {
        // Tell the caller rather than leave it with a misleading not-implemented reply.
        send(StandardMethodCodec::encodeErrorEnvelope("encode-error", e.what(), EncodableValue()));
    }
}

void MethodResult::error(const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) {
    try {
        send(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
    } catch (const EncodeError& e) {
        send(StandardMethodCodec::encodeErrorEnvelope("encode-error", e.what(), EncodableValue()));
    }
}

// Empty bytes are the not-implemented reply; both envelopes above go through the codec instead.
void MethodResult::notImplemented() {
    send(Bytes{});
}

void MethodResult::send(Bytes bytes) {
    if (!m_reply) {
        qWarning() << "viewhost: a method call was answered twice; the second answer is dropped";
        return;
    }
    // Emptied before the call, so an answer given again from within reply() meets the check above.
    // The explicit null is needed because a moved-from function object need not be empty.
    auto reply = std::move(m_reply);
    m_reply = nullptr;
    reply(std::move(bytes));
}

namespace {

// Shared by the waiting frame and the reply callback. `waiting` is true only between the send and
// the first reply, or the end of the frame.
struct ReplyState {
    std::coroutine_handle<> handle;
    bool waiting = false;
    Bytes reply;
};

// Lives in the calling coroutine's frame: if the frame is destroyed while the call is
// outstanding, the late reply must not resume it.
struct FrameGuard {
    std::shared_ptr<ReplyState> state = std::make_shared<ReplyState>();
    FrameGuard() = default;
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;
    ~FrameGuard() { state->waiting = false; }
};

// Suspends the calling coroutine until the reply to one message arrives.
struct ReplyAwaiter {
    BinaryMessenger& messenger;
    std::string channel;
    Bytes message;
    std::shared_ptr<ReplyState> state;

    bool await_ready() const noexcept { return false; }

    // The state is filled before the send, since the callback reads it whenever the reply comes.
    // The callback holds its own reference to the state and touches nothing in the frame until it
    // has seen `waiting` set.
    void await_suspend(std::coroutine_handle<> handle) {
        state->handle = handle;
        state->waiting = true;
        messenger.send(channel, std::move(message), [state = state](Bytes reply) {
            if (!state->waiting)
                return;
            // Cleared before resuming, as the coroutine may run to its end inside resume(); a
            // second reply is then ignored.
            state->waiting = false;
            state->reply = std::move(reply);
            state->handle.resume();
        });
    }

    Bytes await_resume() { return std::move(state->reply); }
};

}  // namespace

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : m_messenger(messenger), m_name(std::move(name)) {}

QCoro::Task<EncodableValue> MethodChannel::invokeMethod(std::string method,
                                                        EncodableValue arguments) {
    // Copied into the frame because `this` may be gone after the suspension; past the co_await
    // only locals and parameters are used.
    std::string channel = m_name;
    BinaryMessenger& messenger = m_messenger;
    Bytes call = StandardMethodCodec::encodeMethodCall({method, std::move(arguments)});
    FrameGuard guard;
    // A named awaiter: g++ 12 mishandles temporaries that live across a suspension.
    ReplyAwaiter awaiter{messenger, channel, std::move(call), guard.state};
    Bytes replyBytes = co_await awaiter;

    // All three outcomes leave through here: success returns, an error envelope throws its code,
    // message and details, and not-implemented falls out of the switch to the last throw.
    MethodReply reply;
    try {
        reply = StandardMethodCodec::decodeEnvelope(replyBytes);
    } catch (const DecodeError& e) {
        throw MalformedReply(channel, method, e.what());
    }
    switch (reply.kind) {
        case MethodReply::Kind::Success:
            co_return std::move(reply.value);
        case MethodReply::Kind::Error:
            throw MethodErrorReply(channel, method, std::move(reply.errorCode),
                                   std::move(reply.errorMessage), std::move(reply.errorDetails));
        case MethodReply::Kind::NotImplemented:
            break;
    }
    throw MethodNotImplemented(channel, method);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    if (!handler) {
        m_messenger.setMessageHandler(m_name, nullptr);
        return;
    }
    // Captures the handler and a copy of the name, not `this`, so the installed function does not
    // depend on the channel object.
    m_messenger.setMessageHandler(m_name, [handler = std::move(handler), name = m_name](
                                              Bytes message, BinaryReply reply) {
        MethodCall call;
        try {
            call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const DecodeError& e) {
            qWarning() << "viewhost: malformed method call on" << name.c_str() << ":" << e.what();
            // Answered through the raw reply, as no MethodResult exists yet; invokeMethod on the
            // other side throws this as a MethodErrorReply.
            reply(StandardMethodCodec::encodeErrorEnvelope("malformed-call", e.what(),
                                                           EncodableValue()));
            return;
        }
        handler(call, std::make_unique<MethodResult>(std::move(reply)));
    });
}

}  // namespace viewhost

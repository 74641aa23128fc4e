#pragma once

#include <QCoroTask>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "binary_messenger.h"
#include "standard_codec.h"

namespace viewhost {

// Every way a method call can fail on the calling side. Callers that treat all bridge failures
// alike catch this.
class ChannelError : public std::runtime_error {
public:
    ChannelError(std::string channel, std::string method, const std::string& what)
        : std::runtime_error(what), m_channel(std::move(channel)), m_method(std::move(method)) {}
    const std::string& channel() const { return m_channel; }
    const std::string& method() const { return m_method; }

private:
    std::string m_channel;
    std::string m_method;
};

// The handler answered with an error envelope.
class MethodErrorReply : public ChannelError {
public:
    MethodErrorReply(std::string channel, std::string method, std::string code,
                     std::optional<std::string> message, EncodableValue details);
    const std::string& code() const { return m_code; }
    const std::optional<std::string>& message() const { return m_message; }
    const EncodableValue& details() const { return m_details; }

private:
    std::string m_code;
    std::optional<std::string> m_message;
    EncodableValue m_details;
};

// Nobody on the channel implements the method (or nobody listens on the channel).
class MethodNotImplemented : public ChannelError {
public:
    MethodNotImplemented(std::string channel, std::string method);
};

// The handler answered with a value of another type than the caller needs.
class MethodReplyTypeError : public ChannelError {
public:
    MethodReplyTypeError(std::string channel, std::string method, std::string expected,
                         EncodableValue actual);
    const std::string& expected() const { return m_expected; }
    const EncodableValue& actual() const { return m_actual; }

private:
    std::string m_expected;
    EncodableValue m_actual;
};

// The reply bytes were not a well-formed envelope.
class MalformedReply : public ChannelError {
public:
    MalformedReply(std::string channel, std::string method, const std::string& reason);
};

// The handler's side of one call. Answer once; dropping it unanswered gives the caller the
// not-implemented reply.
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply) : m_reply(std::move(reply)) {}
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    void success(const EncodableValue& value = EncodableValue());
    void error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
               const EncodableValue& details = EncodableValue());
    void notImplemented();

private:
    void send(Bytes bytes);
    BinaryReply m_reply;
};

using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

// A named channel carrying method calls in the standard method encoding.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger& messenger, std::string name);

    const std::string& name() const { return m_name; }

    // Calls `method` and completes with the handler's success value. Throws MethodErrorReply,
    // MethodNotImplemented or MalformedReply; EncodeError when the arguments have no encoding.
    // The channel object may go away while the call is outstanding; the messenger may not.
    QCoro::Task<EncodableValue> invokeMethod(std::string method,
                                             EncodableValue arguments = EncodableValue());

    // As above, and the reply must hold a T (else MethodReplyTypeError).
    template <typename T>
    QCoro::Task<T> invokeMethod(std::string method, EncodableValue arguments = EncodableValue()) {
        std::string channel = m_name;
        EncodableValue reply = co_await invokeMethod(method, std::move(arguments));
        if (T* value = reply.getIf<T>())
            co_return std::move(*value);
        throw MethodReplyTypeError(std::move(channel), std::move(method), typeNameOf<T>(),
                                   std::move(reply));
    }

    // Installs the handler for calls arriving on this channel; an empty function removes it.
    // A message that is not a method call is answered with the error "malformed-call".
    void setMethodCallHandler(MethodCallHandler handler);

private:
    BinaryMessenger& m_messenger;
    std::string m_name;
};

}  // namespace viewhost

#pragma once

#include <optional>
#include <string>

#include "method_channel.h"

// Reading the argument map of a plugin call. A missing key or a value of another type reads as
// nothing, and the caller answers "bad-arguments".
namespace viewhost::plugins {

inline const EncodableValue* argument(const MethodCall& call, const char* key) {
    const auto* map = call.arguments.getIf<EncodableMap>();
    return map ? map->find(key) : nullptr;
}

// Numbers arrive as int32, int64 or double depending on the caller's language.
inline std::optional<double> numberArgument(const MethodCall& call, const char* key) {
    const EncodableValue* value = argument(call, key);
    if (!value)
        return std::nullopt;
    if (const auto* d = value->getIf<double>())
        return *d;
    if (const auto* i = value->getIf<int32_t>())
        return *i;
    if (const auto* l = value->getIf<int64_t>())
        return static_cast<double>(*l);
    return std::nullopt;
}

inline std::optional<bool> boolArgument(const MethodCall& call, const char* key) {
    const EncodableValue* value = argument(call, key);
    if (const auto* b = value ? value->getIf<bool>() : nullptr)
        return *b;
    return std::nullopt;
}

inline std::optional<std::string> stringArgument(const MethodCall& call, const char* key) {
    const EncodableValue* value = argument(call, key);
    if (const auto* s = value ? value->getIf<std::string>() : nullptr)
        return *s;
    return std::nullopt;
}

inline void badArguments(MethodResult& result, const std::string& what) {
    result.error("bad-arguments", what);
}

// Sends an event call on `channel` without waiting for an answer; nobody listening is fine.
inline void sendEvent(BinaryMessenger& messenger, const std::string& channel,
                      const std::string& name, EncodableValue arguments = EncodableValue()) {
    messenger.send(channel, StandardMethodCodec::encodeMethodCall({name, std::move(arguments)}),
                   nullptr);
}

}  // namespace viewhost::plugins

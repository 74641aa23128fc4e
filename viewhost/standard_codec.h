#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "encodable_value.h"

// The UI engine's standard binary encoding of values and method calls. Free of Qt.
//
// Value: one type byte, then the payload. Sizes (string bytes, list elements, map entries) take
// one byte below 254, else 254 and a uint16, else 255 and a uint32; all numbers little-endian.
// Typed lists are aligned to their element size and doubles to 8, counted from the start of the
// message.
namespace viewhost {

using Bytes = std::vector<uint8_t>;

// Thrown for bytes that do not form a well-formed message. Decoding never reads past the buffer
// and never allocates more than the remaining bytes could describe.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown for a value that has no encoding (too long, too deeply nested, string not UTF-8).
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StandardMessageCodec {
public:
    // Containers nested deeper than this are refused both ways, so a hostile message cannot
    // exhaust the stack.
    static constexpr int kMaxDepth = 64;

    enum Type : uint8_t {
        kNull = 0,
        kTrue = 1,
        kFalse = 2,
        kInt32 = 3,
        kInt64 = 4,
        // 5 (an arbitrary-size integer as hex text) is obsolete and refused.
        kFloat64 = 6,
        kString = 7,
        kUInt8List = 8,
        kInt32List = 9,
        kInt64List = 10,
        kFloat64List = 11,
        kList = 12,
        kMap = 13,
    };

    static Bytes encode(const EncodableValue& value);
    // The whole buffer must be exactly one value.
    static EncodableValue decode(std::span<const uint8_t> bytes);
};

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

// What a reply envelope says.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue value;  // Success
    std::string errorCode;
    std::optional<std::string> errorMessage;
    EncodableValue errorDetails;
};

// Method call: the name as an encoded string, then the encoded arguments.
// Success reply: byte 0, then the value. Error reply: byte 1, then the code (string), the message
// (string or null) and the details (any value), optionally followed by a stack trace string.
// An empty reply means nobody implements the method.
class StandardMethodCodec {
public:
    static Bytes encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(std::span<const uint8_t> bytes);

    static Bytes encodeSuccessEnvelope(const EncodableValue& value);
    static Bytes encodeErrorEnvelope(const std::string& code,
                                     const std::optional<std::string>& message,
                                     const EncodableValue& details);
    static MethodReply decodeEnvelope(std::span<const uint8_t> bytes);
};

// Strict UTF-8 check (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}  // namespace viewhost

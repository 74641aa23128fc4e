// Feeds arbitrary bytes to the value, method-call and reply decoders. Whatever decodes must
// encode again (the encoder accepts everything the decoder produces), and the re-encoded form must
// be stable.
#include <cstdio>
#include <cstdlib>

#include "standard_codec.h"

using namespace viewhost;

namespace {

// Aborting is how a finding reaches the fuzzer; the text on stderr tells which rule broke.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_value_codec: %s\n", what);
        std::abort();
    }
}

// Input that the decoder refuses is a normal end. Past the try block nothing is caught, so an
// exception from encoding, or from decoding our own output, ends the run as a finding.
void valueRoundTrip(std::span<const uint8_t> bytes) {
    EncodableValue value;
    try {
        value = StandardMessageCodec::decode(bytes);
    } catch (const DecodeError&) {
        return;
    }
    Bytes once = StandardMessageCodec::encode(value);  // must not throw
    Bytes twice = StandardMessageCodec::encode(StandardMessageCodec::decode(once));
    // Compares the two encoded forms with each other, never with the input.
    check(once == twice, "re-encoded value is not stable");
    (void)describe(value);
}

void methodCall(std::span<const uint8_t> bytes) {
    try {
        MethodCall call = StandardMethodCodec::decodeMethodCall(bytes);
        Bytes again = StandardMethodCodec::encodeMethodCall(call);
        MethodCall back = StandardMethodCodec::decodeMethodCall(again);
        // The name is compared directly; the arguments are covered by comparing the encoded bytes.
        check(back.method == call.method, "method name changed");
        check(StandardMethodCodec::encodeMethodCall(back) == again, "method call not stable");
    } catch (const DecodeError&) {
    }
}

// Only checks that a decoded reply can be encoded again, by the encoder for its kind; the result
// is not compared.
void envelope(std::span<const uint8_t> bytes) {
    try {
        MethodReply reply = StandardMethodCodec::decodeEnvelope(bytes);
        if (reply.kind == MethodReply::Kind::Error)
            (void)StandardMethodCodec::encodeErrorEnvelope(reply.errorCode, reply.errorMessage,
                                                           reply.errorDetails);
        else if (reply.kind == MethodReply::Kind::Success)
            (void)StandardMethodCodec::encodeSuccessEnvelope(reply.value);
    } catch (const DecodeError&) {
    }
}

}  // namespace

// Each decoder gets the same bytes, and a refusal by one does not keep the others from running.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    valueRoundTrip(bytes);
    methodCall(bytes);
    envelope(bytes);
    return 0;
}

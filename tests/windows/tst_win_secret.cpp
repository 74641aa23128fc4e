// The session token under DPAPI, for real under Wine: round trip, nothing in clear, and every
// blob that is not intact refused.

#include <string>

#include "check.h"
#include "shell/platform/windows/dpapi_secret.h"
#include "shell/text_codec.h"

namespace {
const std::string kSecret = "session-token 42 \xd8\xaa\xd9\x88\xda\xa9\xd9\x86";  // "توکن"
}

TEST_CASE(roundTrip) {
    for (const std::string& secret : {kSecret, std::string(), std::string(5000, 'x')}) {
        const auto stored = dpapi::protect(secret);
        CHECK(stored.has_value());
        if (!stored)
            continue;
        CHECK(dpapi::isProtectedForm(*stored));
        CHECK_EQ(dpapi::unprotect(*stored).value_or("<refused>"), secret);
    }
}

TEST_CASE(nothingInClear) {
    const auto stored = dpapi::protect(kSecret);
    CHECK(stored.has_value());
    if (!stored)
        return;
    CHECK(stored->find(kSecret) == std::string::npos);
    CHECK(stored->find(textcodec::base64Encode(kSecret)) == std::string::npos);
    const auto blob = textcodec::base64Decode(stored->substr(5));
    CHECK(blob.has_value() && blob->find(kSecret) == std::string::npos);
}

TEST_CASE(tamperedBlobsRefused) {
    const auto stored = dpapi::protect(kSecret);
    CHECK(stored.has_value());
    if (!stored)
        return;
    const std::string blob = *textcodec::base64Decode(stored->substr(5));
    // One changed byte near the start (header), in the middle (cipher text) and at the end
    // (the integrity check), each refused.
    for (size_t at : {size_t(20), blob.size() / 2, blob.size() - 1}) {
        std::string changed = blob;
        changed[at] = static_cast<char>(changed[at] ^ 0x5A);
        const auto opened = dpapi::unprotect("tvd1:" + textcodec::base64Encode(changed));
        if (opened.has_value())
            check::fail(__FILE__, __LINE__,
                        "a blob changed at byte " + std::to_string(at) + " of " +
                            std::to_string(blob.size()) + " opened");
    }
    CHECK(!dpapi::unprotect("tvd1:" + textcodec::base64Encode(blob.substr(0, blob.size() / 2))));
    CHECK(!dpapi::unprotect("tvd1:not base64!"));
    CHECK(!dpapi::unprotect("tvd1:"));
    CHECK(!dpapi::unprotect(kSecret));  // a value in clear is not a protected form
    CHECK(!dpapi::isProtectedForm(kSecret));
}

TEST_MAIN()

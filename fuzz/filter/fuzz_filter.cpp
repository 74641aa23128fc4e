// Feeds arbitrary bytes to the decoders, and checks that the encoders round-trip whatever
// well-formed text the input holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/filter.h"
#include "shell/text_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string password = "0F3C2A1B-9E8D-4C7B-A6F5-1234567890AB";

    // Decoders take anything and end in a defined text.
    std::string a = Filter::sharedDecrypt(input);
    std::string b = Filter::decrypt(input, password);
    (void)Filter::iSvalidJson(a);
    (void)Filter::iSvalidJson(b);
    (void)Filter::isEmail(input);

    // Encoders round-trip every well-formed text.
    const std::string text = textcodec::sanitizeUtf8(input);
    if (!textcodec::isValidUtf8(text))
        std::abort();
    if (Filter::sharedDecrypt(Filter::sharedEncrypt(text)) != text)
        std::abort();
    const std::string key = text.substr(0, text.size() / 3);
    const std::string coded = Filter::encrypt(text, key);
    if (coded.find('0') != std::string::npos)
        std::abort();
    if (Filter::decrypt(coded, key) != text)
        std::abort();
    return 0;
}

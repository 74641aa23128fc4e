/*
 * Turns a secret into prefixed Base64 text around a DPAPI blob, and back again. The prefix is
 * checked before any decoding, so foreign text is turned away without a DPAPI call. Each failing
 * step ends in nullopt. The functions share no state, and no dialog may appear in either
 * direction.
 */
#include "shell/platform/windows/dpapi_secret.h"

#include <windows.h>

#include <dpapi.h>

#include "shell/text_codec.h"

namespace dpapi {

namespace {
constexpr char kPrefix[] = "tvd1:";
}  // namespace

std::optional<std::string> protect(const std::string& secret) {
    DATA_BLOB in{static_cast<DWORD>(secret.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
    DATA_BLOB out{};
    // User scope (no CRYPTPROTECT_LOCAL_MACHINE): only this user on this machine can open it.
    if (!CryptProtectData(&in, L"Tovren", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        return std::nullopt;
    // DPAPI allocates the output buffer itself; the bytes are copied out first, then the buffer
    // goes back through LocalFree.
    std::string raw(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return kPrefix + textcodec::base64Encode(raw);
}

std::optional<std::string> unprotect(const std::string& stored) {
    if (!isProtectedForm(stored))
        return std::nullopt;
    // sizeof counts the terminating null of kPrefix, hence the minus 1: 5 characters are skipped.
    auto raw = textcodec::base64Decode(std::string_view(stored).substr(sizeof kPrefix - 1));
    if (!raw || raw->empty())
        return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(raw->size()), reinterpret_cast<BYTE*>(raw->data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
    // This buffer holds the secret in clear, so it is overwritten before it returns to the heap.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
}

bool isProtectedForm(const std::string& stored) {
    // Searching backwards from position 0 can match only at the very start, so a marker later in
    // the text does not count.
    return stored.rfind(kPrefix, 0) == 0;
}

}  // namespace dpapi

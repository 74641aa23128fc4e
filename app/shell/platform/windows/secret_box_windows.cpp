// Windows: the session token under DPAPI (CryptProtectData), bound to the signed-in user.

#include <dpapi.h>
#include <windows.h>

#include "shell/secret_box.h"
#include "shell/text_codec.h"

namespace {

constexpr char kPrefix[] = "tvd1:";

class DpapiSecretBox final : public SecretBox {
public:
    std::optional<std::string> protect(const std::string& secret) override {
        DATA_BLOB in{static_cast<DWORD>(secret.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
        DATA_BLOB out{};
        if (!CryptProtectData(&in, L"Tovren", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              &out))
            return std::nullopt;
        std::string raw(reinterpret_cast<char*>(out.pbData), out.cbData);
        LocalFree(out.pbData);
        return kPrefix + textcodec::base64Encode(raw);
    }

    std::optional<std::string> unprotect(const std::string& stored) override {
        if (!isProtectedForm(stored))
            return std::nullopt;
        auto raw = textcodec::base64Decode(std::string_view(stored).substr(sizeof kPrefix - 1));
        if (!raw)
            return std::nullopt;
        DATA_BLOB in{static_cast<DWORD>(raw->size()), reinterpret_cast<BYTE*>(raw->data())};
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                &out))
            return std::nullopt;
        std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return plain;
    }

    bool isProtectedForm(const std::string& stored) const override {
        return stored.rfind(kPrefix, 0) == 0;
    }
};

}  // namespace

std::unique_ptr<SecretBox> SecretBox::create(const QString&) {
    return std::make_unique<DpapiSecretBox>();
}

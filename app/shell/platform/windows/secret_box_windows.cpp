// Windows: the session token under DPAPI, bound to the signed-in user (dpapi_secret.h).

#include "shell/platform/windows/dpapi_secret.h"
#include "shell/secret_box.h"

namespace {

// Holds no state: it adapts the free functions in dpapi to the interface the preference store
// uses.
class DpapiSecretBox final : public SecretBox {
public:
    std::optional<std::string> protect(const std::string& secret) override {
        return dpapi::protect(secret);
    }
    std::optional<std::string> unprotect(const std::string& stored) override {
        return dpapi::unprotect(stored);
    }
    bool isProtectedForm(const std::string& stored) const override {
        return dpapi::isProtectedForm(stored);
    }
};

}  // namespace

// The data folder is ignored because Windows manages the DPAPI keys itself, so no key file is
// needed there.
std::unique_ptr<SecretBox> SecretBox::create(const QString&) {
    return std::make_unique<DpapiSecretBox>();
}

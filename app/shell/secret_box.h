#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

// Per-user protection for secrets kept in the preference store (the session token). The stored
// form never holds the secret in clear.
class SecretBox {
public:
    virtual ~SecretBox() = default;
    // The protected form, or nullopt when protection is not available.
    virtual std::optional<std::string> protect(const std::string& secret) = 0;
    // The secret, or nullopt when the value is not a protected form this box can open.
    virtual std::optional<std::string> unprotect(const std::string& stored) = 0;
    // True when the value carries this box's protected-form marker.
    virtual bool isProtectedForm(const std::string& stored) const = 0;

    // The platform's box. `dataDir` is the per-user data folder of the preference store.
    static std::unique_ptr<SecretBox> create(const QString& dataDir);
};

#pragma once

#include <QByteArray>
#include <optional>

// Session tokens and password hashes. Tokens come from the system's random source and are kept
// only as digests; passwords only as salted PBKDF2-HMAC-SHA256 hashes.
namespace secrets {

// `bytes` random bytes as unpadded Base64url text, or nullopt when the random source fails.
std::optional<QByteArray> randomToken(int bytes = 32);

// The SHA-256 digest of a token as lowercase hex: what the database keeps.
QByteArray tokenDigest(const QByteArray& token);

struct PasswordHash {
    QByteArray salt;
    QByteArray hash;
    int iterations = 0;
};

inline constexpr int kPasswordIterations = 100000;

std::optional<PasswordHash> hashPassword(const QByteArray& password,
                                         int iterations = kPasswordIterations);
// Recomputes the hash with the stored salt and iterations and compares in constant time.
bool verifyPassword(const QByteArray& password, const PasswordHash& stored);

}  // namespace secrets

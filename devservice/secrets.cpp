/*
 * Makes random tokens and their digests, and hashes and checks passwords. hashPassword and
 * verifyPassword share pbkdf2, and the salt and iteration count travel inside PasswordHash so that
 * a check can repeat the same derivation.
 */
#include "secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QCryptographicHash>

namespace secrets {
namespace {

constexpr int kSaltBytes = 16;
// verifyPassword compares against this length, so changing it makes hashes stored with the old
// length fail.
constexpr int kHashBytes = 32;

std::optional<QByteArray> pbkdf2(const QByteArray& password, const QByteArray& salt,
                                 int iterations) {
    if (iterations < 1)
        return std::nullopt;
    QByteArray out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return std::nullopt;
    return out;
}

}  // namespace

std::optional<QByteArray> randomToken(int bytes) {
    QByteArray raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes) != 1)
        return std::nullopt;
    // The URL-safe alphabet without padding fits paths and cookies; 32 random bytes give 43
    // characters.
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Unsalted, so the same token yields the same 64 hex characters.
QByteArray tokenDigest(const QByteArray& token) {
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

std::optional<PasswordHash> hashPassword(const QByteArray& password, int iterations) {
    PasswordHash result;
    result.salt = QByteArray(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(result.salt.data()), kSaltBytes) != 1)
        return std::nullopt;
    auto hash = pbkdf2(password, result.salt, iterations);
    if (!hash)
        return std::nullopt;
    result.hash = *hash;
    result.iterations = iterations;
    return result;
}

// Uses the stored iteration count, so existing hashes still verify after new ones get a different
// count.
bool verifyPassword(const QByteArray& password, const PasswordHash& stored) {
    auto hash = pbkdf2(password, stored.salt, stored.iterations);
    // Sizes must match first, since CRYPTO_memcmp reads that many bytes from both; its running
    // time does not depend on where they differ.
    return hash && hash->size() == stored.hash.size() &&
           CRYPTO_memcmp(hash->constData(), stored.hash.constData(),
                         static_cast<size_t>(hash->size())) == 0;
}

}  // namespace secrets

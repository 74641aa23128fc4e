// Linux: AES-256-GCM under a random per-user key kept in a file of mode 0600 beside the store.

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>

#include "shell/secret_box.h"
#include "shell/text_codec.h"

namespace {

constexpr char kPrefix[] = "tvs1:";
constexpr size_t kKeyLen = 32, kNonceLen = 12, kTagLen = 16;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

class LinuxSecretBox final : public SecretBox {
public:
    explicit LinuxSecretBox(QString keyPath) : m_keyPath(std::move(keyPath)) {}

    std::optional<std::string> protect(const std::string& secret) override {
        auto key = loadKey(true);
        if (!key)
            return std::nullopt;
        unsigned char nonce[kNonceLen];
        if (RAND_bytes(nonce, sizeof nonce) != 1)
            return std::nullopt;
        Ctx ctx(EVP_CIPHER_CTX_new());
        if (!ctx || secret.size() > INT32_MAX / 2)
            return std::nullopt;
        std::string out(kNonceLen + secret.size() + kTagLen, '\0');
        auto* o = reinterpret_cast<unsigned char*>(out.data());
        std::copy(nonce, nonce + kNonceLen, o);
        int n = 0, fin = 0;
        if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) != 1 ||
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), nonce) != 1 ||
            EVP_EncryptUpdate(ctx.get(), o + kNonceLen, &n,
                              reinterpret_cast<const unsigned char*>(secret.data()),
                              static_cast<int>(secret.size())) != 1 ||
            EVP_EncryptFinal_ex(ctx.get(), o + kNonceLen + n, &fin) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen,
                                o + kNonceLen + secret.size()) != 1)
            return std::nullopt;
        return kPrefix + textcodec::base64Encode(out);
    }

    std::optional<std::string> unprotect(const std::string& stored) override {
        if (!isProtectedForm(stored))
            return std::nullopt;
        auto raw = textcodec::base64Decode(std::string_view(stored).substr(sizeof kPrefix - 1));
        if (!raw || raw->size() < kNonceLen + kTagLen)
            return std::nullopt;
        auto key = loadKey(false);
        if (!key)
            return std::nullopt;
        const auto* in = reinterpret_cast<const unsigned char*>(raw->data());
        size_t clen = raw->size() - kNonceLen - kTagLen;
        std::string plain(clen, '\0');
        Ctx ctx(EVP_CIPHER_CTX_new());
        int n = 0, fin = 0;
        unsigned char tag[kTagLen];
        std::copy(in + kNonceLen + clen, in + kNonceLen + clen + kTagLen, tag);
        if (!ctx ||
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) != 1 ||
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), in) != 1 ||
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n,
                              in + kNonceLen, static_cast<int>(clen)) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag) != 1 ||
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + n,
                                &fin) != 1)
            return std::nullopt;
        return plain;
    }

    bool isProtectedForm(const std::string& stored) const override {
        return stored.rfind(kPrefix, 0) == 0;
    }

private:
    using Key = std::array<unsigned char, kKeyLen>;

    enum class KeyFile { Read, Missing, Unusable, Failed };

    // The key, read from its file; created first (mode 0600, never readable by others) when asked.
    // A file that cannot serve as the key (too short or long, unreadable, not a plain file) would
    // keep every later secret from being protected, so a writer replaces it; what it protected
    // cannot be read any more either way.
    std::optional<Key> loadKey(bool create) {
        std::lock_guard lock(m_mutex);
        if (m_key)
            return m_key;
        Key key;
        const KeyFile found = readKeyFile(key);
        if (found == KeyFile::Read)
            return m_key = key;
        if (!create || found == KeyFile::Failed)
            return std::nullopt;
        const bool replace = found == KeyFile::Unusable;
        if (!writeKeyFile(replace))
            return std::nullopt;
        if (replace)
            qWarning(
                "The secret key file %s could not be used and was replaced; secrets "
                "protected before (a stored session token) are lost.",
                qPrintable(m_keyPath));
        if (readKeyFile(key) == KeyFile::Read)
            return m_key = key;
        return std::nullopt;
    }

    KeyFile readKeyFile(Key& key) const {
        int fd =
            ::open(QFile::encodeName(m_keyPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno == ENOENT)
                return KeyFile::Missing;
            // Not ours to read, a link or a folder in its place: no key can come from it.
            return errno == EACCES || errno == EPERM || errno == ELOOP || errno == EISDIR
                       ? KeyFile::Unusable
                       : KeyFile::Failed;
        }
        struct stat st {};
        const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ssize_t got = plain ? ::read(fd, key.data(), key.size()) : -1;
        // One byte more tells a longer file from the key itself.
        char extra = 0;
        const bool longer = got == static_cast<ssize_t>(key.size()) && ::read(fd, &extra, 1) > 0;
        const int readError = got < 0 ? errno : 0;
        ::close(fd);
        if (!plain)
            return KeyFile::Unusable;
        if (got < 0)
            return readError == EISDIR ? KeyFile::Unusable : KeyFile::Failed;
        if (got != static_cast<ssize_t>(key.size()) || longer)
            return KeyFile::Unusable;
        return KeyFile::Read;
    }

    // A fresh key in a new file. `replace` puts it in place of an unusable file; otherwise a file
    // another writer created meanwhile wins and is the key.
    bool writeKeyFile(bool replace) const {
        Key key;
        if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
            return false;
        const QByteArray path = QFile::encodeName(m_keyPath);
        const QByteArray tmp = path + ".new";
        ::unlink(tmp.constData());
        int fd =
            ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                  ::fsync(fd) == 0;
        ::close(fd);
        if (ok && replace)
            ok = ::rename(tmp.constData(), path.constData()) == 0;
        // link() refuses to replace: when another writer got there first, its key is the one.
        else if (ok && ::link(tmp.constData(), path.constData()) != 0 && errno != EEXIST)
            ok = false;
        ::unlink(tmp.constData());
        return ok;
    }

    QString m_keyPath;
    std::mutex m_mutex;
    std::optional<Key> m_key;
};

}  // namespace

std::unique_ptr<SecretBox> SecretBox::create(const QString& dataDir) {
    return std::make_unique<LinuxSecretBox>(QDir(dataDir).filePath(QStringLiteral("secret.key")));
}

/*
 * Runs the openssl command three times to make a certificate authority and a server certificate
 * signed by it, then reads the PEM files back as Qt objects. The constructor does all the work and
 * leaves its outcome in m_ok and m_error. Each accessor reads its file anew from the temporary
 * folder, so callers check ok() first.
 */
#include "test_tls.h"

#include <QFile>
#include <QProcess>

namespace {

// The file names in `args` are relative and resolve against `dir`. A program that cannot start,
// runs past 60 seconds, crashes or exits non-zero counts as failure.
bool runOpenssl(const QString& dir, const QStringList& args, QString& error) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QStringLiteral("openssl %1 failed: %2")
                    .arg(args.join(' '), QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    return true;
}

// An unreadable file gives an empty array, from which Qt builds a null certificate or key.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TestTls::TestTls() : m_dir(std::make_unique<QTemporaryDir>()) {
    const QString d = m_dir->path();
    QFile ext(d + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write in temporary folder");
        return;
    }
    ext.write(
        "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
        "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // Closing flushes the text to disk before openssl reads it by name.
    ext.close();
    // The order matters: signing needs ca.pem, ca.key and server.csr from the first two runs. The
    // && chain stops at the first failure, so m_error describes that step.
    m_ok = runOpenssl(d,
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
                       "ca.pem", "-days", "2", "-subj", "/CN=Tovren Test CA", "-addext",
                       "basicConstraints=critical,CA:TRUE", "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign"},
                      m_error) &&
           runOpenssl(d,
                      {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
                       "server.csr", "-subj", "/CN=127.0.0.1"},
                      m_error) &&
           runOpenssl(
               d,
               {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"},
               m_error);
}

QString TestTls::caFile() const {
    return m_dir->filePath(QStringLiteral("ca.pem"));
}
QString TestTls::certFile() const {
    return m_dir->filePath(QStringLiteral("server.pem"));
}
QString TestTls::keyFile() const {
    return m_dir->filePath(QStringLiteral("server.key"));
}

QSslCertificate TestTls::ca() const {
    return QSslCertificate(readAll(caFile()), QSsl::Pem);
}
QSslCertificate TestTls::certificate() const {
    return QSslCertificate(readAll(certFile()), QSsl::Pem);
}
QSslKey TestTls::key() const {
    return QSslKey(readAll(keyFile()), QSsl::Rsa, QSsl::Pem);
}

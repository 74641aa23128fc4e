#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A throwaway certificate authority and a server certificate for 127.0.0.1 and localhost, made
// with the openssl command in a temporary folder that lives as long as this object.
class TestTls {
public:
    TestTls();
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }

    QString caFile() const;
    QString certFile() const;
    QString keyFile() const;
    QSslCertificate ca() const;
    QSslCertificate certificate() const;
    QSslKey key() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_ok = false;
    QString m_error;
};

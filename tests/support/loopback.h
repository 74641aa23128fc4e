#pragma once

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// Small probes for tests that run servers and child processes on this machine.
namespace loopback {

// A port that was free on 127.0.0.1 a moment ago.
inline quint16 freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// True when something accepts connections on 127.0.0.1:port.
inline bool accepts(quint16 port) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    const bool ok = s.waitForConnected(300);
    s.abort();
    return ok;
}

// Every process whose parent is `parent` (this one by default), zombies included.
inline QList<qint64> childPids(qint64 parent = ::getpid()) {
    QList<qint64> out;
    const QByteArray self = QByteArray::number(parent);
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        QFile stat("/proc/" + entry + "/stat");
        if (!numeric || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self)
            out << pid;
    }
    return out;
}

inline bool processExists(qint64 pid) {
    return QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// A one-page HTTP server on 127.0.0.1 that counts the pages it served.
class PageServer : public QObject {
public:
    explicit PageServer(QByteArray page) : m_page(std::move(page)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // Each connection keeps its own request until the headers are complete.
                    s->setProperty("request", s->property("request").toByteArray() + s->readAll());
                    if (!s->property("request").toByteArray().contains("\r\n\r\n"))
                        return;
                    ++served;
                    requests << s->property("request").toByteArray();
                    s->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                        "Content-Length: " +
                        QByteArray::number(m_page.size()) + "\r\n\r\n" + m_page);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int served = 0;
    // The head of every request served, as it came.
    QList<QByteArray> requests;

private:
    QTcpServer m_server;
    QByteArray m_page;
};

// Accepts connections and reads what comes, but never answers: only a client's own limits can
// end a request to it.
class SilentServer : public QObject {
public:
    SilentServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                ++accepted;
                connect(s, &QTcpSocket::readyRead, s, [this, s] { received += s->readAll(); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port()); }
    int accepted = 0;
    QByteArray received;

private:
    QTcpServer m_server;
};

// The page at 127.0.0.1:pagePort/probe fetched with curl through the SOCKS proxy at socksPort
// (names resolved at the far end); the body, or empty. The event loop runs meanwhile, so a page
// server on this thread can answer.
inline QByteArray fetchThroughSocks(quint16 socksPort, quint16 pagePort, int seconds) {
    QProcess curl;
    curl.start("curl", {"-s", "--max-time", QString::number(seconds), "--socks5-hostname",
                        QStringLiteral("127.0.0.1:%1").arg(socksPort),
                        QStringLiteral("http://127.0.0.1:%1/probe").arg(pagePort)});
    for (int i = 0; i < (seconds + 5) * 10 && curl.state() != QProcess::NotRunning; ++i)
        QTest::qWait(100);
    return curl.readAllStandardOutput();
}

}  // namespace loopback

/*
 * Carries one request line and one answer line between a second launch and the running copy over a
 * local socket. InstanceServer accepts connections in the event loop, answers through its handlers
 * and closes; askRunningInstance is the blocking counterpart, which retries until the socket
 * accepts it. Both sides check who owns an existing socket path before using it.
 */
#include "instance_channel.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include "platform/platform.h"

namespace {

constexpr qint64 kMaxRequest = 64;
// Counted once from acceptance; arriving data does not restart it.
constexpr int kIdleMs = 5000;

// One line of text: a server name may hold anything.
std::string oneLine(std::string text) {
    // A line break inside the answer would end it early for the reader. The unsigned cast keeps
    // UTF-8 bytes from 0x80 up, which a signed char would make negative.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return text;
}

}  // namespace

InstanceServer::InstanceServer(Handlers handlers, QObject* parent)
    : QObject(parent), m_handlers(std::move(handlers)) {
    connect(&m_server, &QLocalServer::newConnection, this, &InstanceServer::onConnection);
}

bool InstanceServer::listen(const QString& name) {
    if (name.isEmpty()) {
        m_error = QStringLiteral("there is no private folder for the socket");
        return false;
    }
    const QFileInfo existing(name);
    // exists() follows links, so a dangling link is seen only by isSymLink().
    if (existing.exists() || existing.isSymLink()) {
        if (!platform::isOwnInstanceSocket(name)) {
            m_error = name + QStringLiteral(" is not this user's socket; it is left alone");
            return false;
        }
        QLocalServer::removeServer(name);
    }
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(name)) {
        m_error = m_server.errorString();
        return false;
    }
    return true;
}

void InstanceServer::onConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never finishes its line is dropped.
        QTimer::singleShot(kIdleMs, socket, &QLocalSocket::abort);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A request may arrive in pieces; wait for its line end, but give up beyond
            // kMaxRequest bytes.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequest)
                    socket->abort();
                return;
            }
            const QByteArray request = socket->readLine(kMaxRequest).trimmed();
            socket->write(QByteArray::fromStdString(answer(request)) + '\n');
            // Closes only after the pending answer is written; the disconnected signal then
            // deletes the socket.
            socket->disconnectFromServer();
        });
    }
}

std::string InstanceServer::answer(const QByteArray& request) {
    if (request == "show") {
        if (m_handlers.show)
            m_handlers.show();
        return "shown";
    }
    if (request == "status")
        return oneLine(m_handlers.status ? m_handlers.status() : std::string("disconnected"));
    return "unknown request";
}

InstanceReply askRunningInstance(const QString& name, const std::string& request, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    InstanceReply reply;
    QLocalSocket socket;
    // A copy that has just taken the guard may not be listening yet.
    while (true) {
        const QFileInfo info(name);
        if (info.exists() || info.isSymLink()) {
            if (!platform::isOwnInstanceSocket(name))
                return {InstanceReply::Kind::NotOwn, {}};
            socket.connectToServer(name);
            if (socket.waitForConnected(500))
                break;
            socket.abort();
        }
        // Tested after an attempt, so even a timeout of zero tries once.
        if (clock.elapsed() >= timeoutMs) {
            reply.kind =
                info.exists() ? InstanceReply::Kind::NoAnswer : InstanceReply::Kind::NoSocket;
            return reply;
        }
        QThread::msleep(100);
    }
    socket.write(QByteArray::fromStdString(request) + '\n');
    socket.flush();
    // The same clock runs on, so time spent connecting shortens the wait for the answer.
    while (!socket.canReadLine() && clock.elapsed() < timeoutMs) {
        if (!socket.waitForReadyRead(100) && socket.state() != QLocalSocket::ConnectedState)
            break;
    }
    // Checked again because the peer may close right after sending a full line.
    if (!socket.canReadLine())
        return {InstanceReply::Kind::NoAnswer, {}};
    reply.kind = InstanceReply::Kind::Answered;
    reply.line = socket.readLine().trimmed().toStdString();
    return reply;
}

/*
 * Each accepted connection gathers bytes until its request headers are complete, is logged once,
 * and then is either answered and closed or left open. Progress is kept in properties on the
 * socket itself, so parallel connections do not mix. Set the body and the hold flag before a
 * request arrives, since both are read at that moment.
 */
#pragma once

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <string>

#include "shell/filter.h"

// A plain HTTP stand-in of the service on 127.0.0.1: records each request's headers and answers
// with a body coded for the caller's DEVICEID, or holds the request open.
class ScriptedService : public QObject {
public:
    using Headers = QMap<QByteArray, QByteArray>;  // lower-case names

    ScriptedService() {
        // Port 0 lets the system pick a free port, which baseUrl() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { onRead(s); });
                connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    // Counts only connections that ended while their request was being held.
                    if (s->property("held").toBool())
                        ++droppedWhileHeld;
                    s->deleteLater();
                });
            }
        });
    }

    QString baseUrl() const {
        return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort());
    }

    // The decoded JSON text of the next answers; hold = never answer.
    std::string body;
    bool hold = false;
    // Filled together with requests, so equal indexes describe the same request.
    QList<QByteArray> paths;
    QList<Headers> requests;
    int droppedWhileHeld = 0;

private:
    void onRead(QTcpSocket* s) {
        // Headers may arrive split over several reads, so the bytes are accumulated.
        s->setProperty("request", s->property("request").toByteArray() + s->readAll());
        const QByteArray request = s->property("request").toByteArray();
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0 || s->property("seen").toBool())
            return;
        s->setProperty("seen", true);
        const QList<QByteArray> lines = request.left(end).split('\n');
        Headers headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Trimming drops the carriage return left by splitting at the newline.
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
        }
        // "GET /api HTTP/1.1" gives "/api".
        paths << lines.value(0).split(' ').value(1);
        requests << headers;
        if (hold) {
            s->setProperty("held", true);
            return;
        }
        const std::string coded = Filter::encrypt(body, headers.value("deviceid").toStdString());
        s->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n"
            "Content-Length: " +
            QByteArray::number(qsizetype(coded.size())) + "\r\n\r\n" +
            QByteArray::fromStdString(coded));
        // Closes only after the pending answer is written.
        s->disconnectFromHost();
    }

    QTcpServer m_server;
};

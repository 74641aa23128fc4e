/*
 * Tests whether a server answers through the local SOCKS5 port by opening one connection to the
 * target and waiting for a sign of life. Socket signals and a timer all feed a single outcome, the
 * first of which decides; the coroutine awaits it and then sorts a failure into "no core
 * listening" or "silent". The supervisor relies on that difference, as it keeps waiting for the
 * first and gives up after two of the second.
 */
#include "connection/supervisor/liveness_probe.h"

#include <QCoroSignal>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <optional>

namespace liveness {

namespace {

// One outcome, signalled once, whichever of the socket's signals or the timer comes first.
class Outcome : public QObject {
    Q_OBJECT
public:
    void settle(bool answered) {
        // Later signals are ignored. The stored result also lets the coroutine notice an outcome
        // that came before it began to wait.
        if (result)
            return;
        result = answered;
        emit settled(answered);
    }
    std::optional<bool> result;
signals:
    void settled(bool answered);
};

}  // namespace

QCoro::Task<Result> probe(quint16 socksPort, QUrl target, std::chrono::milliseconds timeout) {
    const bool tls = target.scheme() == QLatin1String("https");
    const QString host = target.host();
    const quint16 port = quint16(target.port(tls ? 443 : 80));
    // The supervisor passes port 0 when the configured one is unusable, so that case ends here
    // without a socket.
    if (host.isEmpty() || socksPort == 0)
        co_return Result::NoCore;

    QSslSocket socket;
    // Names are resolved at the far end, as the user's own traffic is.
    socket.setProxy(
        QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), socksPort));
    socket.setPeerVerifyMode(QSslSocket::QueryPeer);
    Outcome outcome;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &outcome, [&outcome] { outcome.settle(false); });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &outcome,
                     [&outcome] { outcome.settle(false); });
    QObject::connect(&socket, &QAbstractSocket::disconnected, &outcome,
                     [&outcome] { outcome.settle(false); });
    // Over TLS the finished handshake is the proof. In plain HTTP a connection alone is not
    // enough, so a small request is sent and the first bytes back count, whatever their status.
    if (tls) {
        QObject::connect(&socket, &QSslSocket::encrypted, &outcome,
                         [&outcome] { outcome.settle(true); });
    } else {
        QObject::connect(&socket, &QAbstractSocket::connected, &socket, [&socket, host] {
            socket.write("HEAD / HTTP/1.0\r\nHost: " + host.toUtf8() + "\r\n\r\n");
        });
        QObject::connect(&socket, &QIODevice::readyRead, &outcome,
                         [&outcome] { outcome.settle(true); });
    }
    // Started before connecting, so one limit covers the proxy, the connection and the reply
    // together.
    timer.start(timeout);
    if (tls)
        socket.connectToHostEncrypted(host, port);
    else
        socket.connectToHost(host, port);
    // A socket can fail inside the connect call itself.
    bool answered = false;
    // Awaiting a signal that has already fired would never resume, and the timer could not help
    // because settle ignores it by then.
    if (outcome.result)
        answered = *outcome.result;
    else
        answered = co_await qCoro(&outcome, &Outcome::settled);
    // Detaches the signal handlers; the connection itself is closed by the abort below.
    socket.disconnect();
    const QAbstractSocket::SocketError error = socket.error();
    socket.abort();
    if (answered)
        co_return Result::Answered;
    // Only a refused proxy connection means that nothing listens on the port. A timeout or any
    // other error counts as silent.
    co_return error == QAbstractSocket::ProxyConnectionRefusedError ? Result::NoCore
                                                                    : Result::Silent;
}

}  // namespace liveness

#include "liveness_probe.moc"

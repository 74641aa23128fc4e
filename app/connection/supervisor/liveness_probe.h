#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>

// Whether the connection carries anything: through the core's local SOCKS port, opens a
// connection to the service's own host and waits for its first answer. For an https address
// that is the TLS handshake (nothing is sent after it, so the server's certificate is not
// judged here: any handshake that completes came back through the core); for http, the answer
// to a HEAD request. A core whose server is gone accepts the SOCKS request and then closes the
// connection, or never answers.
namespace liveness {

enum class Result {
    Answered,
    // The core's SOCKS port refused the connection: the core is not (yet) listening.
    NoCore,
    // The core took the connection, but nothing came back in time.
    Silent,
};

QCoro::Task<Result> probe(quint16 socksPort, QUrl target, std::chrono::milliseconds timeout);

}  // namespace liveness

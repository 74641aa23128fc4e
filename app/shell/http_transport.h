#pragma once

// The one way the UI module speaks HTTP: trust anchors, a connect time-out, a whole-request
// time-out, and cancellation by the request's owner, so that nothing waits on the network for
// ever.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QNetworkAccessManager;

// Whole-request limits, one for each kind of caller. Zero means no limit.
struct RequestLimits {
    std::chrono::milliseconds total{0};
    // From the start of the request until the first byte of the answer.
    std::chrono::milliseconds firstByte{0};
};

// How requests reach the network. Only trust can be added here (a development CA); nothing weakens
// certificate or host-name verification.
struct TransportOptions {
    QList<QSslCertificate> extraCaCertificates;
    // From the start of each connection attempt until the request is on its way.
    std::chrono::milliseconds connectTimeout{10000};
    // What each caller waits at most for a whole request; tests shorten them.
    RequestLimits serviceLimits{std::chrono::seconds(30)};
    RequestLimits bootstrapLimits{std::chrono::seconds(30), std::chrono::seconds(10)};
    RequestLimits reportLimits{std::chrono::seconds(30)};
    RequestLimits flagLimits{std::chrono::seconds(30)};

    // Reads `--ca-file PATH` from the command line. A named file that holds no certificate is
    // reported in `error`.
    static TransportOptions fromArguments(const QStringList& arguments, QString* error = nullptr);
};

// Lets the owner of a request abort it; the request then ends as Cancelled, never as a time-out.
class RequestCanceller : public QObject {
    Q_OBJECT
public:
    void cancel() {
        m_cancelled = true;
        emit cancelRequested();
    }
    bool isCancelled() const { return m_cancelled; }
signals:
    void cancelRequested();

private:
    bool m_cancelled = false;
};

struct HttpRequest {
    QUrl url;
    // Sent in this order.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // The fields of a POST's multipart form body (name, value); a POST without fields sends no
    // body.
    std::vector<std::pair<QByteArray, QByteArray>> form;
    RequestLimits limits;
    // Redirects are followed only while they stay as safe (never from https to http).
    int maxRedirects = 5;
    // A larger answer is dropped as TooLarge; 0 means no cap.
    qint64 maxBodyBytes = 0;
    // When set, the request ends as Cancelled once the owner is gone (or at once if it is).
    std::optional<QPointer<QObject>> owner;
    std::shared_ptr<RequestCanceller> canceller;
};

struct HttpResponse {
    enum class Outcome {
        Answered,   // the server answered (any status)
        Transport,  // no usable answer: refused, TLS failure, broken redirect, dropped connection
        Timeout,    // a time-out of the transport ended it
        Cancelled,  // its owner or canceller ended it
        TooLarge,   // the answer was larger than the request allowed
    };
    Outcome outcome = Outcome::Transport;
    int status = 0;   // the HTTP status of the final answer, 0 when none came
    QByteArray body;  // the body of the final answer (Answered only)
    std::string error;

    bool answered() const { return outcome == Outcome::Answered; }
    // Answered with a status from 200 to 299.
    bool success() const { return answered() && status >= 200 && status <= 299; }
};

// One network manager for the UI thread. Requests still running when the transport goes never
// resume their callers, so the transport lives as long as anything that uses it.
class HttpTransport {
public:
    explicit HttpTransport(TransportOptions options);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    QCoro::Task<HttpResponse> get(HttpRequest request);
    QCoro::Task<HttpResponse> post(HttpRequest request);

    const TransportOptions& options() const { return m_options; }

private:
    QCoro::Task<HttpResponse> send(bool post, HttpRequest request);

    TransportOptions m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

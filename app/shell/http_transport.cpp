/*
 * Sends GET and POST requests through one network manager and turns each finished reply into an
 * HttpResponse. Both public calls lead to send, which builds the request, starts it, attaches
 * timers, the size cap and the cancellation signals, and then suspends until the reply finishes.
 * Whatever ends a reply early does so through endWith, which leaves a tag on the reply; outcomeOf
 * reads the tags afterwards to tell a time-out, a cancellation or an oversized body from a network
 * error. Results are reported by outcome, not by exceptions.
 */
#include "shell/http_transport.h"

#include <QCoroNetworkReply>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace {

// Why the transport itself ended a reply; read back when the reply has finished.
constexpr char kTimedOut[] = "tovrenTimedOut";
constexpr char kCancelled[] = "tovrenCancelled";
constexpr char kTooLarge[] = "tovrenTooLarge";

// The tag has to be set before abort, because abort can emit finished at once and the resumed
// caller then reads the tags.
void endWith(QNetworkReply* reply, const char* tag) {
    reply->setProperty(tag, true);
    reply->abort();
}

// A single-shot timer owned by the reply that ends it as timed out.
QTimer* deadline(QNetworkReply* reply, std::chrono::milliseconds interval) {
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] { endWith(reply, kTimedOut); });
    return timer;
}

void watchTimeouts(QNetworkReply* reply, std::chrono::milliseconds connectTimeout,
                   const RequestLimits& limits) {
    // Runs from the start of each connection attempt until the request is on its way.
    QTimer* connecting = deadline(reply, connectTimeout);
    // Starting a running timer restarts it, so each connection attempt gets the full interval. A
    // request on a connection that is already open may never start it.
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, connecting,
                     qOverload<>(&QTimer::start));
    QObject::connect(reply, &QNetworkReply::requestSent, connecting, &QTimer::stop);
    // This limit and the total one start right here, so time spent on name lookup and connecting
    // counts towards both.
    if (limits.firstByte.count() > 0) {
        QTimer* firstByte = deadline(reply, limits.firstByte);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, firstByte, &QTimer::stop);
        QObject::connect(reply, &QIODevice::readyRead, firstByte, &QTimer::stop);
        firstByte->start();
    }
    if (limits.total.count() > 0)
        deadline(reply, limits.total)->start();
}

HttpResponse outcomeOf(QNetworkReply* reply) {
    HttpResponse response;
    // Without an HTTP answer the attribute is empty and converts to 0, which the check for an
    // error status below relies on.
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.error = reply->errorString().toStdString();
    using O = HttpResponse::Outcome;
    // The tags are read before the reply's own error, because abort sets an error that would
    // otherwise pass as Transport. If several tags are set, cancellation wins, then the time-out.
    if (reply->property(kCancelled).toBool()) {
        response.outcome = O::Cancelled;
    } else if (reply->property(kTimedOut).toBool()) {
        response.outcome = O::Timeout;
    } else if (reply->property(kTooLarge).toBool()) {
        response.outcome = O::TooLarge;
    } else {
        const auto error = reply->error();
        // A refused redirect can still carry its 3xx status, which would look like an ordinary
        // error answer; these two errors keep it a Transport failure.
        const bool redirectFailed = error == QNetworkReply::TooManyRedirectsError ||
                                    error == QNetworkReply::InsecureRedirectError;
        const bool errorStatus =
            response.status != 0 && (response.status < 200 || response.status > 299);
        // An error status is an answer; a transport error after a 2xx status is not.
        if (error == QNetworkReply::NoError || (errorStatus && !redirectFailed)) {
            response.outcome = O::Answered;
            // For a status such as 404 the body is kept along with the error text; only a reply
            // without an error has its text cleared.
            response.body = reply->readAll();
            if (error == QNetworkReply::NoError)
                response.error.clear();
        } else {
            response.outcome = O::Transport;
        }
    }
    return response;
}

}  // namespace

TransportOptions TransportOptions::fromArguments(const QStringList& arguments, QString* error) {
    TransportOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString path;
        if (arguments[i] == QLatin1String("--ca-file") && i + 1 < arguments.size())
            path = arguments[i + 1];
        else if (arguments[i].startsWith(QLatin1String("--ca-file=")))
            path = arguments[i].mid(10);
        // Skips unrelated arguments, but also a final --ca-file without a path and an empty
        // --ca-file=; neither is reported in error.
        if (path.isEmpty())
            continue;
        auto certs = QSslCertificate::fromPath(path, QSsl::Pem);
        if (certs.isEmpty() && error)
            *error = QStringLiteral("no certificate in %1").arg(path);
        // The option may be repeated and the certificates add up, while error keeps only the last
        // file that held none.
        options.extraCaCertificates += certs;
    }
    return options;
}

HttpTransport::HttpTransport(TransportOptions options)
    : m_options(std::move(options)), m_network(std::make_unique<QNetworkAccessManager>()) {}

HttpTransport::~HttpTransport() = default;

QCoro::Task<HttpResponse> HttpTransport::get(HttpRequest request) {
    return send(false, std::move(request));
}

QCoro::Task<HttpResponse> HttpTransport::post(HttpRequest request) {
    return send(true, std::move(request));
}

// The request is taken by value so that the coroutine frame keeps it, and with it the canceller,
// alive during the wait.
QCoro::Task<HttpResponse> HttpTransport::send(bool post, HttpRequest request) {
    // An owner that is already gone will not emit destroyed again, and an earlier cancel is not
    // repeated for later listeners, so both are checked before anything is sent.
    if ((request.owner && !*request.owner) ||
        (request.canceller && request.canceller->isCancelled())) {
        HttpResponse gone;
        gone.outcome = HttpResponse::Outcome::Cancelled;
        gone.error = "cancelled before it was sent";
        co_return gone;
    }

    QNetworkRequest req(request.url);
    for (const auto& [name, value] : request.headers)
        req.setRawHeader(name, value);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(request.maxRedirects);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!m_options.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Adds to the default trust anchors instead of replacing them, so public certificates stay
        // accepted.
        tls.addCaCertificates(m_options.extraCaCertificates);
        req.setSslConfiguration(tls);
    }

    QNetworkReply* reply;
    if (post && request.form.empty()) {
        // A POST without fields carries no body at all, not an empty form.
        reply = m_network->post(req, QByteArray());
    } else if (post) {
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto& [name, value] : request.form) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QByteArray("form-data; name=\"") + name + '"');
            part.setBody(value);
            multipart->append(part);
        }
        reply = m_network->post(req, multipart);
        // The network manager does not take over the multipart, which must last as long as the
        // upload; as a child of the reply it is deleted with it.
        multipart->setParent(reply);
    } else {
        reply = m_network->get(req);
    }
    // Deletion is deferred because the coroutine may resume from inside one of the reply's own
    // signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

    watchTimeouts(reply, m_options.connectTimeout, request.limits);
    if (request.maxBodyBytes > 0) {
        // The count is of bytes received so far, so the cap works even when no length was
        // announced. A body of exactly the cap passes.
        const qint64 cap = request.maxBodyBytes;
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, cap](qint64 received, qint64) {
                             if (received > cap)
                                 endWith(reply, kTooLarge);
                         });
    }
    if (request.owner) {
        // Queued: the owner is mid-destruction when it says it goes, and the caller that resumes
        // must not run inside its destructor.
        QObject::connect(
            request.owner->data(), &QObject::destroyed, reply,
            [reply] { endWith(reply, kCancelled); }, Qt::QueuedConnection);
    }
    // Not queued, unlike the owner's case: a cancel from the reply's thread aborts the reply
    // before cancel returns.
    if (request.canceller)
        QObject::connect(request.canceller.get(), &RequestCanceller::cancelRequested, reply,
                         [reply] { endWith(reply, kCancelled); });

    // The wait itself has no limit (-1); the timers above end the reply instead, so that the
    // outcome carries their tag.
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    co_return outcomeOf(reply);
}

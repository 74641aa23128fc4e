#include "bootstrap/plain_fetch.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <memory>

QCoro::Task<std::optional<std::string>> fetchPlainText(QString url, TransportOptions options) {
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    if (!options.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(options.extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    std::unique_ptr<QNetworkReply> reply(network.get(request));

    // The connect time-out covers each connection attempt, not a slow answer.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(options.connectTimeout);
    QObject::connect(reply.get(), &QNetworkReply::socketStartedConnecting, &timer,
                     qOverload<>(&QTimer::start));
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &timer, &QTimer::stop);
    QNetworkReply* raw = reply.get();
    QObject::connect(&timer, &QTimer::timeout, raw, [raw] { raw->abort(); });

    if (!reply->isFinished())
        co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(-1));

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        co_return std::nullopt;
    const QByteArray body = reply->readAll();
    co_return std::string(body.constData(), size_t(body.size()));
}

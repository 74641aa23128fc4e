#include "connection/browse/flag_cache.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkReply>
#include <QPainter>
#include <QSslConfiguration>
#include <QTimer>

namespace {

// Flags are small; anything much larger is not a flag.
constexpr qint64 kMaxFlagBytes = 512 * 1024;

QString dataUrl(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

}  // namespace

FlagCache::FlagCache(QList<QSslCertificate> extraCa, std::chrono::milliseconds connectTimeout,
                     QObject* parent)
    : QObject(parent),
      m_extraCa(std::move(extraCa)),
      m_timeout(connectTimeout),
      m_network(std::make_unique<QNetworkAccessManager>()) {}

FlagCache::~FlagCache() {
    // Replies still running end with the network manager; none may call back into a cache that
    // is half gone.
    for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>())
        reply->disconnect(this);
    m_network.reset();
}

QString FlagCache::placeholder() {
    static const QString tile = [] {
        QImage image(64, 48, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x9E, 0x9E, 0x9E));
        painter.drawRoundedRect(QRectF(0, 0, 64, 48), 6, 6);
        painter.end();
        return dataUrl(image);
    }();
    return tile;
}

QString FlagCache::source(const QString& url) {
    if (auto it = m_images.constFind(url); it != m_images.constEnd())
        return *it;
    if (!m_failed.contains(url) && !m_pending.contains(url))
        fetch(url);
    return placeholder();
}

void FlagCache::forgetFailures() {
    m_failed.clear();
}

void FlagCache::fetch(const QString& url) {
    const QUrl address(url);
    if (!address.isValid() ||
        (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http"))) {
        m_failed.insert(url);
        return;
    }
    m_pending.insert(url);
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!m_extraCa.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_extraCa);
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = m_network->get(request);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(m_timeout);
    connect(reply, &QNetworkReply::socketStartedConnecting, timer, qOverload<>(&QTimer::start));
    connect(reply, &QNetworkReply::requestSent, timer, &QTimer::stop);
    connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxFlagBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        m_pending.remove(url);
        QImage image;
        if (reply->error() == QNetworkReply::NoError)
            image.loadFromData(reply->readAll());
        if (image.isNull()) {
            m_failed.insert(url);
            return;
        }
        m_images.insert(url, dataUrl(image));
        ++m_revision;
        emit changed();
    });
}

/*
 * Turns a flag's address into something an image can show at once. source() answers from memory,
 * or returns the placeholder and starts a download; a picture that arrives is stored, then the
 * revision rises and changed() tells the view to ask again. An address is pending, failed or
 * fetched, at most one at a time, so repeated asks start no second download.
 */
#include "connection/browse/flag_cache.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPointer>

#include "shell/fire_and_forget.h"
#include "shell/http_transport.h"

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

FlagCache::FlagCache(HttpTransport& transport, QObject* parent)
    : QObject(parent), m_transport(transport) {}

QString FlagCache::placeholder() {
    // Drawn on the first call and reused afterwards.
    static const QString tile = [] {
        QImage image(64, 48, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x9E, 0x9E, 0x9E));
        painter.drawRoundedRect(QRectF(0, 0, 64, 48), 6, 6);
        // Painting has to end before the image is encoded.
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
    // Marked before the download starts, so asks made meanwhile find it pending.
    m_pending.insert(url);
    fireAndForget(download(url), "flag download");
}

// `url` is taken by value because the coroutine can outlast the caller's string.
QCoro::Task<void> FlagCache::download(QString url) {
    QPointer<FlagCache> self(this);
    HttpRequest request{.url = QUrl(url),
                        .limits = m_transport.options().flagLimits,
                        .maxBodyBytes = kMaxFlagBytes,
                        .owner = QPointer<QObject>(this)};
    const HttpResponse response = co_await m_transport.get(std::move(request));
    if (!self)
        co_return;
    m_pending.remove(url);
    QImage image;
    if (response.success())
        image.loadFromData(response.body);
    // A failed response leaves the image null, so it ends here together with a body that is no
    // readable picture.
    if (image.isNull()) {
        m_failed.insert(url);
        co_return;
    }
    m_images.insert(url, dataUrl(image));
    ++m_revision;
    emit changed();
}

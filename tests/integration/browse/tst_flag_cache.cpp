// The server list's flag images over a real transport: a picture arrives, and a download that
// stalls ends at the flag limit instead of keeping the grey tile for the whole run.

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include "connection/browse/flag_cache.h"
#include "loopback.h"
#include "shell/http_transport.h"

namespace {

QByteArray pngFlag() {
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Answers with the headers and half of a picture, then holds the connection open.
class StallingServer : public QObject {
public:
    StallingServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n") || s->property("answered").toBool())
                        return;
                    s->setProperty("answered", true);
                    const QByteArray png = pngFlag();
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                             QByteArray::number(png.size()) + "\r\n\r\n" +
                             png.left(png.size() / 2));
                });
            }
        });
    }
    QString url() const {
        return QStringLiteral("http://127.0.0.1:%1/f.png").arg(m_server.serverPort());
    }

private:
    QTcpServer m_server;
};

}  // namespace

class FlagCacheTest : public QObject {
    Q_OBJECT

    static TransportOptions quick() {
        TransportOptions options;
        options.flagLimits = {std::chrono::milliseconds(800)};
        return options;
    }

private slots:
    void pictureReplacesThePlaceholder() {
        loopback::PageServer page(pngFlag());
        HttpTransport transport(quick());
        FlagCache cache(transport);
        const QString url = QStringLiteral("http://127.0.0.1:%1/ir.png").arg(page.port());
        QSignalSpy changed(&cache, &FlagCache::changed);
        QCOMPARE(cache.source(url), FlagCache::placeholder());
        QVERIFY(changed.wait(5000));
        QVERIFY(cache.has(url));
        QVERIFY(cache.source(url).startsWith(QLatin1String("data:image/png;base64,")));
        QVERIFY(cache.source(url) != FlagCache::placeholder());
        QCOMPARE(page.served, 1);  // kept, not fetched again
    }

    // No answer at all, or half a picture and then nothing: the download ends at the limit, the
    // address counts as failed, and a later screen tries it again.
    void stalledDownloadEndsAtTheLimit_data() {
        QTest::addColumn<bool>("partial");
        QTest::newRow("no answer") << false;
        QTest::newRow("half a picture") << true;
    }
    void stalledDownloadEndsAtTheLimit() {
        QFETCH(bool, partial);
        loopback::SilentServer silent;
        StallingServer stalling;
        const QString url = partial ? stalling.url() : silent.url() + QStringLiteral("f.png");
        HttpTransport transport(quick());
        FlagCache cache(transport);
        QCOMPARE(cache.source(url), FlagCache::placeholder());
        QTRY_VERIFY_WITH_TIMEOUT(cache.failed(url), 5000);
        QVERIFY(!cache.has(url));
        cache.forgetFailures();
        cache.source(url);
        QVERIFY(!cache.failed(url));  // asked again: a new download runs
        QTRY_VERIFY_WITH_TIMEOUT(cache.failed(url), 5000);
    }
};

QTEST_MAIN(FlagCacheTest)
#include "tst_flag_cache.moc"

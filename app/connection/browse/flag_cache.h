#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class HttpTransport;

// The server list's flag images, fetched from the service once per address and kept in memory
// for as long as the program runs. Until an image has arrived, and for one that cannot be
// fetched or read, a neutral grey tile stands in.
class FlagCache : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    // Fetches through `transport`, which outlives the cache; downloads still running when the
    // cache goes are cancelled.
    explicit FlagCache(HttpTransport& transport, QObject* parent = nullptr);

    // A source for an Image: the fetched picture as a data address, or the placeholder while it
    // is missing (the first ask starts the fetch). Bumps `revision` when a picture arrives.
    Q_INVOKABLE QString source(const QString& url);
    // Failed addresses are tried again at the next ask (a new screen forgets old failures).
    void forgetFailures();

    int revision() const { return m_revision; }
    bool has(const QString& url) const { return m_images.contains(url); }
    bool failed(const QString& url) const { return m_failed.contains(url); }
    static QString placeholder();

signals:
    void changed();

private:
    void fetch(const QString& url);
    QCoro::Task<void> download(QString url);

    HttpTransport& m_transport;
    QHash<QString, QString> m_images;  // address -> data address
    QSet<QString> m_pending;
    QSet<QString> m_failed;
    int m_revision = 0;
};

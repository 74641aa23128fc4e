#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QWebEngineCertificateError>

#include <QQuickWebEngineProfile>

// What the web page needs from the web engine's C++ side: the account cookies put into the
// profile's cookie store for the service's web origin alone, and certificate errors judged by the
// screen's state (which knows the extra authorities the program was told to trust).
class WebPageSession : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit WebPageSession(QObject* parent = nullptr);

    // `cookies`: maps with "name" and "value". Host-only cookies (no Domain), so no other host
    // ever receives them, path "/", Secure on https. `cookiesSet` follows once the store has
    // taken them all (the store works on another thread), or after a second at most.
    Q_INVOKABLE void setCookies(QQuickWebEngineProfile* profile, const QUrl& origin,
                                const QVariantList& cookies);
    // Asks `state.trustsCertificate(chain as DER list, host)` and accepts or rejects.
    Q_INVOKABLE void judgeCertificate(QWebEngineCertificateError error, QObject* state);

signals:
    void cookiesSet();
};

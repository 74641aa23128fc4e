/*
 * Puts the account cookies into the engine's store and reports when the store has confirmed them,
 * then settles certificate errors by asking the screen's state. The store confirms cookies one by
 * one through a signal, so setCookies keeps a set of names still awaited and a timer as the upper
 * limit. Whichever comes first emits cookiesSet.
 */
#include "account/manage/web/web_page_session.h"

#include <QNetworkCookie>
#include <QPointer>
#include <QQuickWebEngineProfile>
#include <QSet>
#include <QSslCertificate>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <memory>

WebPageSession::WebPageSession(QObject* parent) : QObject(parent) {}

void WebPageSession::setCookies(QQuickWebEngineProfile* profile, const QUrl& origin,
                                const QVariantList& cookies) {
    // With no profile or no host nothing is stored and cookiesSet is not emitted.
    if (!profile || !origin.isValid() || origin.host().isEmpty())
        return;
    QWebEngineCookieStore* store = profile->cookieStore();
    auto waiting = std::make_shared<QSet<QByteArray>>();
    for (const QVariant& entry : cookies)
        waiting->insert(entry.toMap().value(QStringLiteral("name")).toByteArray());
    // Shared by the signal handler and the timer, so one call emits cookiesSet once even if both
    // reach finish.
    auto done = std::make_shared<bool>(false);
    auto finish = [this, done] {
        if (*done)
            return;
        *done = true;
        emit cookiesSet();
    };
    // Connected before the first setCookie, or an early confirmation could be missed. Cookies of
    // other hosts do not shorten the wait.
    connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [waiting, origin, finish](const QNetworkCookie& added) {
                if (added.domain().compare(origin.host(), Qt::CaseInsensitive) == 0 ||
                    added.domain().isEmpty())
                    waiting->remove(added.name());
                if (waiting->isEmpty())
                    finish();
            });
    QTimer::singleShot(1000, this, finish);
    for (const QVariant& entry : cookies) {
        const QVariantMap map = entry.toMap();
        QNetworkCookie cookie(map.value(QStringLiteral("name")).toByteArray(),
                              map.value(QStringLiteral("value")).toByteArray());
        cookie.setPath(QStringLiteral("/"));
        cookie.setSecure(origin.scheme() == QLatin1String("https"));
        cookie.setHttpOnly(true);
        store->setCookie(cookie, origin);
    }
}

void WebPageSession::judgeCertificate(QWebEngineCertificateError error, QObject* state) {
    bool trusted = false;
    // Only an unknown authority is put to the state; other errors, such as an expired certificate,
    // are rejected. A failed call leaves trusted false and rejects too.
    if (state && error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid) {
        QVariantList chain;
        for (const QSslCertificate& certificate : error.certificateChain())
            chain.append(certificate.toDer());
        QMetaObject::invokeMethod(state, "trustsCertificate", Q_RETURN_ARG(bool, trusted),
                                  Q_ARG(QVariantList, chain), Q_ARG(QString, error.url().host()));
    }
    if (trusted)
        error.acceptCertificate();
    else
        error.rejectCertificate();
}

#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include "account/manage/manage_context.h"

// One page of the service's web site inside the window, under a title bar with a close button.
// The page gets the account cookies, set for the service's web origin only, and never leaves that
// origin. The browser itself comes from a plugin the view loads on first use; where it is missing
// the page goes to the system browser, unless its address carries the session token.
class WebViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(QString fromPage READ fromPage CONSTANT)
    // The overlay this screen shows is its page loading, not a request: back still closes it.
    Q_PROPERTY(bool backWhileBusy READ backWhileBusy CONSTANT)
    Q_PROPERTY(QString pageName READ pageName CONSTANT)
    Q_PROPERTY(QString address READ address CONSTANT)
    // The service's web origin (scheme, host, port of the document's web address).
    Q_PROPERTY(QUrl webOrigin READ webOrigin CONSTANT)
    // The account cookies: maps with "name" and "value", ready once `ready` is true.
    Q_PROPERTY(QVariantList cookies READ cookies NOTIFY readyChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(int progress READ progress NOTIFY loadChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadChanged)
    // Set when the last load failed or the page may not be shown at all.
    Q_PROPERTY(bool failed READ failed NOTIFY loadChanged)

public:
    // The page comes in the opening arguments (screenarg::FromPage, PageName, Address,
    // HoldsBusy). With HoldsBusy the opener showed the busy overlay; this screen closes it once
    // the first page has loaded or failed (or when it closes first).
    WebViewState(ManageContext context, const QVariantMap& page, QObject* parent = nullptr);
    ~WebViewState() override;

    bool backWhileBusy() const { return true; }

    QString fromPage() const { return m_fromPage; }
    QString pageName() const { return m_pageName; }
    QString address() const { return m_address; }
    QUrl webOrigin() const { return m_origin; }
    QVariantList cookies() const { return m_cookies; }
    bool ready() const { return m_ready; }
    int progress() const { return m_progress; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }

    // True when `url` lies on the service's web origin: the only pages the view may show.
    Q_INVOKABLE bool allowed(const QUrl& url) const;

    // Reports from the view.
    Q_INVOKABLE void loadStarted();
    Q_INVOKABLE void loadProgress(int percent);
    Q_INVOKABLE void loadFinished(bool ok);
    // The browser met a certificate it does not trust (`chain` as DER texts, leaf first): true
    // only when it was issued by an authority the program was told to trust (--ca-file, as the
    // service client does) for the page's host.
    Q_INVOKABLE bool trustsCertificate(const QVariantList& chain, const QString& host) const;
    // The same decision on plain values.
    static bool trustedByExtraAuthority(const QList<QSslCertificate>& chain, const QString& host,
                                        const QList<QSslCertificate>& authorities);
    // The browser plugin could not be loaded: the system browser opens the page, unless its
    // address carries the session token (which must not leave the program), then it fails.
    Q_INVOKABLE void browserMissing();
    // The close button.
    Q_INVOKABLE void close();

signals:
    void loadChanged();
    void readyChanged();

private:
    QCoro::Task<void> prepareCookies();
    QCoro::Task<void> openInBrowser(QString address);
    bool carriesToken() const;
    void releaseBusy();

    ManageContext m_ctx;
    QString m_fromPage;
    QString m_pageName;
    QString m_address;
    QUrl m_origin;
    QVariantList m_cookies;
    bool m_ready = false;
    int m_progress = 0;
    bool m_loading = false;
    bool m_failed = false;
    bool m_holdsBusy = false;
};

#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QVariantMap>

#ifdef TOVREN_EMBEDDED_BROWSER
#include <QWebEngineCertificateError>
#endif

#include "account/manage/manage_context.h"

// One page of the service's web site inside the window, under a title bar with a close button.
class WebViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(QString fromPage READ fromPage CONSTANT)
    // The overlay this screen shows is its page loading, not a request: back still closes it.
    Q_PROPERTY(bool backWhileBusy READ backWhileBusy CONSTANT)
    Q_PROPERTY(QString pageName READ pageName CONSTANT)
    Q_PROPERTY(QString address READ address CONSTANT)
    Q_PROPERTY(int progress READ progress NOTIFY loadChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadChanged)
    // Set when the last load failed.
    Q_PROPERTY(bool failed READ failed NOTIFY loadChanged)
    // False when the program was built without the embedded browser: the page goes to the
    // system browser instead.
    Q_PROPERTY(bool embedded READ embedded CONSTANT)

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
    int progress() const { return m_progress; }
    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    static bool embedded();

    // Reports from the view.
    Q_INVOKABLE void loadStarted();
    Q_INVOKABLE void loadProgress(int percent);
    Q_INVOKABLE void loadFinished(bool ok);
#ifdef TOVREN_EMBEDDED_BROWSER
    // The browser met a certificate it does not trust: accepted only when it was issued by an
    // authority the program was told to trust (--ca-file, as the service client does) for the
    // page's host; everything else stays refused.
    Q_INVOKABLE void certificateError(QWebEngineCertificateError error);
#endif
    // The same decision on plain values.
    static bool trustedByExtraAuthority(const QList<QSslCertificate>& chain, const QString& host,
                                        const QList<QSslCertificate>& authorities);
    // Without the embedded browser: hands the address to the system browser.
    Q_INVOKABLE void openExternally();
    // The close button.
    Q_INVOKABLE void close();

signals:
    void loadChanged();

private:
    QCoro::Task<void> openInBrowser(QString address);
    void releaseBusy();

    ManageContext m_ctx;
    QString m_fromPage;
    QString m_pageName;
    QString m_address;
    int m_progress = 0;
    bool m_loading = false;
    bool m_failed = false;
    bool m_holdsBusy = false;
};

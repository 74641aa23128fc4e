#include "account/manage/web_view_state.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <QDateTime>
#include <QPointer>
#include <memory>

#include "shell/fire_and_forget.h"
#include "shell/service_client.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"
#include "shell/ui/ui_platform.h"

WebViewState::WebViewState(ManageContext context, const QVariantMap& page, QObject* parent)
    : QObject(parent),
      m_ctx(std::move(context)),
      m_fromPage(page.value(screenarg::FromPage).toString()),
      m_pageName(page.value(screenarg::PageName).toString()),
      m_address(page.value(screenarg::Address).toString()),
      m_holdsBusy(page.value(screenarg::HoldsBusy).toBool()) {}

WebViewState::~WebViewState() {
    releaseBusy();
}

bool WebViewState::embedded() {
#ifdef TOVREN_EMBEDDED_BROWSER
    return true;
#else
    return false;
#endif
}

void WebViewState::loadStarted() {
    m_loading = true;
    m_failed = false;
    m_progress = 0;
    emit loadChanged();
}

void WebViewState::loadProgress(int percent) {
    m_progress = qBound(0, percent, 100);
    emit loadChanged();
}

void WebViewState::loadFinished(bool ok) {
    m_loading = false;
    m_failed = !ok;
    if (ok)
        m_progress = 100;
    emit loadChanged();
    releaseBusy();
}

namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

X509Ptr toX509(const QSslCertificate& certificate) {
    const QByteArray der = certificate.toDer();
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &data, der.size()), &X509_free);
}

// True when `authority` issued `leaf`: the names match and its key verifies the signature.
bool signedBy(const QSslCertificate& leaf, const QSslCertificate& authority) {
    const X509Ptr child = toX509(leaf);
    const X509Ptr issuer = toX509(authority);
    if (!child || !issuer || X509_check_issued(issuer.get(), child.get()) != X509_V_OK)
        return false;
    EVP_PKEY* key = X509_get0_pubkey(issuer.get());
    return key && X509_verify(child.get(), key) == 1;
}

}  // namespace

#ifdef TOVREN_EMBEDDED_BROWSER
void WebViewState::certificateError(QWebEngineCertificateError error) {
    const bool unknownAuthorityOnly =
        error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid;
    if (unknownAuthorityOnly &&
        trustedByExtraAuthority(error.certificateChain(), error.url().host(),
                                m_ctx.services.service.options().extraCaCertificates))
        error.acceptCertificate();
    else
        error.rejectCertificate();
}
#endif

bool WebViewState::trustedByExtraAuthority(const QList<QSslCertificate>& chain, const QString& host,
                                           const QList<QSslCertificate>& authorities) {
    if (chain.isEmpty() || authorities.isEmpty() || host.isEmpty())
        return false;
    const QSslCertificate& leaf = chain.first();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (leaf.isNull() || leaf.effectiveDate() > now || leaf.expiryDate() < now)
        return false;
    bool anchored = false;
    for (const QSslCertificate& authority : authorities)
        anchored = anchored || signedBy(leaf, authority);
    if (!anchored)
        return false;
    // The leaf must name the host (by address or DNS name).
    const auto names = leaf.subjectAlternativeNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if ((it.key() == QSsl::DnsEntry || it.key() == QSsl::IpAddressEntry) &&
            it.value().compare(host, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void WebViewState::openExternally() {
    fireAndForget(openInBrowser(m_address), "web page in the browser");
}

QCoro::Task<void> WebViewState::openInBrowser(QString address) {
    QPointer<WebViewState> self(this);
    UiPlatform& platform = m_ctx.services.platform;
    loadStarted();
    bool opened = false;
    try {
        opened = co_await platform.openUrl(address);
    } catch (const std::exception&) {
        opened = false;
    }
    if (self)
        self->loadFinished(opened);
}

void WebViewState::close() {
    releaseBusy();
    Navigator& navigator = m_ctx.services.navigator;
    if (m_fromPage == screen::Menu)
        navigator.openOnTop(screen::Menu);
    else
        navigator.pop();
}

void WebViewState::releaseBusy() {
    if (m_holdsBusy)
        m_ctx.services.busy.hide();
    m_holdsBusy = false;
}

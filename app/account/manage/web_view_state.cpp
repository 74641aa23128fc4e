/*
 * Decides whether an address may be shown, prepares the account cookies for it, and follows its
 * loading. The constructor checks the address against the service's origin first and starts the
 * cookie coroutine only if it passes; the view can begin once ready is true. Load reports, a
 * missing browser plugin and closing all end in releaseBusy, which gives up the opener's overlay
 * once. Certificates the engine rejects get a second judgement here against the extra authorities.
 */
#include "account/manage/web_view_state.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <QDateTime>
#include <QPointer>
#include <memory>

#include "account/manage/manage_rules.h"
#include "shell/client_identity.h"
#include "shell/fire_and_forget.h"
#include "shell/preference_store.h"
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
      m_holdsBusy(page.value(screenarg::HoldsBusy).toBool()) {
    // The origin has to be set before allowed() is called below, since that compares against it.
    if (const auto doc = m_ctx.document())
        m_origin = manage::webOrigin(*doc);
    if (!allowed(QUrl(m_address))) {
        // Not the service's page: nothing is loaded and no cookie is set.
        m_failed = true;
        // No load will follow to take the overlay down, so it is released here.
        releaseBusy();
        return;
    }
    fireAndForget(prepareCookies(), "web page cookies");
}

WebViewState::~WebViewState() {
    releaseBusy();
}

bool WebViewState::allowed(const QUrl& url) const {
    return manage::sameOrigin(url, m_origin);
}

QCoro::Task<void> WebViewState::prepareCookies() {
    QPointer<WebViewState> self(this);
    ClientIdentity& identity = m_ctx.services.identity;
    // Without a stored token the text "null" takes its place, as it does for the device ID below.
    const std::string token = m_ctx.services.store.getProtected(pref::kToken).value_or("null");
    std::string deviceId;
    try {
        deviceId = co_await identity.deviceID();
    } catch (const std::exception&) {
        deviceId = "null";  // the page then asks the user to sign in
    }
    // The screen may have closed during the wait, and the lines below write to its members.
    if (!self)
        co_return;
    for (const auto& [name, value] : manage::accountCookies(
             ClientIdentity::appType(), identity.languageCode(), token, deviceId))
        m_cookies.append(QVariantMap{{QStringLiteral("name"), QString::fromStdString(name)},
                                     {QStringLiteral("value"), QString::fromStdString(value)}});
    // Set after the list is complete, so a view that reacts to readyChanged reads all the cookies.
    m_ready = true;
    emit readyChanged();
}

void WebViewState::loadStarted() {
    m_loading = true;
    m_failed = false;
    m_progress = 0;
    emit loadChanged();
}

void WebViewState::loadProgress(int percent) {
    // Keeps the value within 0 to 100; a report of 120 becomes 100.
    m_progress = qBound(0, percent, 100);
    emit loadChanged();
}

// A failed load keeps the last progress value. The overlay goes either way, and later loads find
// it already released.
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
    // d2i_X509 moves the pointer it is given, so it gets this separate one. It returns null for
    // bytes it cannot parse, and callers must check for that.
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &data, der.size()), &X509_free);
}

// True when `authority` issued `leaf`: the names match and its key verifies the signature.
bool signedBy(const QSslCertificate& leaf, const QSslCertificate& authority) {
    const X509Ptr child = toX509(leaf);
    const X509Ptr issuer = toX509(authority);
    if (!child || !issuer || X509_check_issued(issuer.get(), child.get()) != X509_V_OK)
        return false;
    // The key still belongs to the issuer certificate, so it is not freed here. X509_verify
    // returns 1 for a good signature, 0 for a bad one and a negative number on error, hence the
    // comparison with 1.
    EVP_PKEY* key = X509_get0_pubkey(issuer.get());
    return key && X509_verify(child.get(), key) == 1;
}

}  // namespace

bool WebViewState::trustsCertificate(const QVariantList& chain, const QString& host) const {
    // The extra authorities count for the service's own host only, whatever other host the engine
    // asks about.
    if (m_origin.host().isEmpty() || host.compare(m_origin.host(), Qt::CaseInsensitive) != 0)
        return false;
    QList<QSslCertificate> certificates;
    for (const QVariant& der : chain)
        certificates.append(QSslCertificate(der.toByteArray(), QSsl::Der));
    return trustedByExtraAuthority(certificates, host,
                                   m_ctx.services.service.options().extraCaCertificates);
}

// Looks at the first certificate alone: it must be within its dates, be signed directly by one of
// the authorities and name the host. Intermediates in the chain are not followed. An empty chain,
// authority list or host gives false.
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
    // Names are compared whole and without regard to case, so a wildcard entry does not match a
    // host under it.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if ((it.key() == QSsl::DnsEntry || it.key() == QSsl::IpAddressEntry) &&
            it.value().compare(host, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void WebViewState::browserMissing() {
    // An address refused in the constructor has m_failed set and so never reaches the system
    // browser. A load under way is not started twice.
    if (m_failed || m_loading)
        return;
    if (carriesToken()) {
        loadFinished(false);
        return;
    }
    fireAndForget(openInBrowser(m_address), "web page in the browser");
}

bool WebViewState::carriesToken() const {
    const auto token = m_ctx.services.store.getProtected(pref::kToken);
    // Every text contains the empty one, so an empty token would otherwise match any address.
    if (!token || token->empty())
        return false;
    const QString text = QString::fromStdString(*token);
    // The token may stand in the address percent-encoded, with hex digits in either case: "a/b"
    // can appear as a%2Fb or a%2fb.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(text));
    return m_address.contains(text) || m_address.contains(encoded, Qt::CaseInsensitive);
}

// The address is taken by value, because the coroutine may outlast the state whose member it came
// from.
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
    // An exception counts as not opened. If the screen has closed meanwhile, its destructor has
    // already released the overlay.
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

// The flag makes repeated calls harmless: closing after a finished load, and then the destructor,
// do not hide an overlay this screen no longer holds.
void WebViewState::releaseBusy() {
    if (m_holdsBusy)
        m_ctx.services.busy.hide();
    m_holdsBusy = false;
}

#pragma once

#include "service_context.h"

class DevServer;

// The service's web site under the web base address: terms, privacy, the account page, account
// deletion, the payment page that activates a bought package, the e-mail links, the download
// pages; and the flag images under the main URL.
class WebPages {
public:
    explicit WebPages(ServiceContext& context) : m_ctx(context) {}
    void registerRoutes(DevServer& server);

    HttpAnswer index() const;
    HttpAnswer terms() const;
    HttpAnswer privacy() const;
    HttpAnswer profile(const HttpRequestView& request) const;
    HttpAnswer deleteAccount(const HttpRequestView& request);
    HttpAnswer pay(const HttpRequestView& request);
    HttpAnswer verifyEmail(const HttpRequestView& request);
    HttpAnswer resetPassword(const HttpRequestView& request);
    HttpAnswer download(const HttpRequestView& request) const;
    HttpAnswer flag(const HttpRequestView& request) const;

private:
    // The path's last piece after `prefix` (a token), or an empty text.
    static QByteArray tail(const HttpRequestView& request, const QString& prefix);
    HttpAnswer completePayment(const QByteArray& payToken, const Payment& payment);

    ServiceContext& m_ctx;
};

#pragma once

#include "service_context.h"

class DevServer;

// The account actions: sign-up, sign-in, password recovery, account change, verification link
// and payment. Each answers the reply envelope (STATUS, MESSAGE and the endpoint's own keys, all
// present, empty on a refusal), coded for the caller's device.
class AccountApi {
public:
    explicit AccountApi(ServiceContext& context) : m_ctx(context) {}
    void registerRoutes(DevServer& server);

    HttpAnswer signup(const HttpRequestView& request);
    HttpAnswer signin(const HttpRequestView& request);
    HttpAnswer forgotPassword(const HttpRequestView& request);
    HttpAnswer editAccount(const HttpRequestView& request);
    HttpAnswer sendVerifyLink(const HttpRequestView& request);
    HttpAnswer payment(const HttpRequestView& request);

    // Input rules, shared with the web pages.
    static bool validName(const QString& name);
    static bool validUsername(const QString& username);
    static bool validPassword(const QString& password);

private:
    void mailLink(const Account& account, const QString& kind, const QString& subject,
                  const QString& page);

    ServiceContext& m_ctx;
};

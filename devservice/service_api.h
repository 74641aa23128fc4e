#pragma once

#include "service_context.h"

class DevServer;

// The read side of the service: the bootstrap answer, the configuration document, the location
// answer and the status reports.
class ServiceApi {
public:
    explicit ServiceApi(ServiceContext& context) : m_ctx(context) {}
    void registerRoutes(DevServer& server);

    HttpAnswer mainUrl(const HttpRequestView& request) const;
    HttpAnswer document(const HttpRequestView& request) const;
    HttpAnswer location(const HttpRequestView& request) const;
    HttpAnswer serverStatus(const HttpRequestView& request);

private:
    // Whether the service wants the connection of this report stopped.
    bool reportIsInactive(const HttpRequestView& request, const Resolved& who) const;

    ServiceContext& m_ctx;
};

#pragma once

#include <QList>

#include "exit_servers.h"
#include "service_context.h"

class DevServer;
class FaultPlan;

// Scenario controls for tests and demos, under "control/", present only with --test-controls.
// Requests and answers are plain JSON. See README.md beside this file.
class ControlApi {
public:
    ControlApi(ServiceContext& context, FaultPlan& faults, const QList<ExitServerInfo>& exits)
        : m_ctx(context), m_faults(faults), m_exits(exits) {}
    void registerRoutes(DevServer& server);

    static constexpr char kPrefix[] = "control/";

private:
    using Json = nlohmann::ordered_json;

    HttpAnswer state() const;
    HttpAnswer reports(const HttpRequestView& request) const;
    HttpAnswer mails() const;
    HttpAnswer document(const Json& body);
    HttpAnswer server(const Json& body);
    HttpAnswer account(const Json& body);
    HttpAnswer fault(const Json& body);
    HttpAnswer serverStatusAnswer(const Json& body);
    HttpAnswer reset();

    ServiceContext& m_ctx;
    FaultPlan& m_faults;
    const QList<ExitServerInfo>& m_exits;
};

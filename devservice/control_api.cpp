/*
 * Offers HTTP controls to inspect and steer the running service. registerRoutes() ties each path
 * to a method, and POST bodies that carry JSON first pass through a wrapper that parses them and
 * turns type errors into refusals. The methods then work directly on the shared context and the
 * fault plan, so a change applies to whatever reads those next. Answers are JSON objects with an
 * "ok" flag, sent with status 200 or 400.
 */
#include "control_api.h"

#include <QDateTime>

#include "catalog.h"
#include "dev_server.h"
#include "document_builder.h"
#include "fault_plan.h"
#include "records.h"

namespace {

using Json = nlohmann::ordered_json;

// The extra keys are merged over the base object, so an "ok" among them would replace the true set
// here.
HttpAnswer ok(Json extra = Json::object()) {
    Json j = {{"ok", true}};
    j.update(extra);
    return HttpAnswer::json(200, QByteArray::fromStdString(j.dump()));
}

HttpAnswer bad(const std::string& why) {
    return HttpAnswer::json(400,
                            QByteArray::fromStdString(Json{{"ok", false}, {"error", why}}.dump()));
}

}  // namespace

void ControlApi::registerRoutes(DevServer& server) {
    const QString p = QString::fromLatin1(kPrefix);
    // Keeps planned faults away from the control paths; otherwise a fault on "*" could also hit
    // the request meant to clear it.
    server.setFaultExempt(p);
    server.route("GET", p + QStringLiteral("state"), [this](const auto&) { return state(); });
    server.route("GET", p + QStringLiteral("reports"),
                 [this](const auto& r) { return reports(r); });
    server.route("GET", p + QStringLiteral("mails"), [this](const auto&) { return mails(); });
    server.route("POST", p + QStringLiteral("reset"), [this](const auto&) { return reset(); });
    server.route("POST", p + QStringLiteral("reports/clear"), [this](const auto&) {
        m_ctx.reports.clear();
        return ok();
    });

    // The JSON-bodied controls: the body must be an object.
    auto withJson = [](auto method) {
        // The method is captured by copy because the returned handler outlives this call.
        return [method](const HttpRequestView& r) {
            // The final false turns parse exceptions off, so broken JSON arrives as a discarded
            // value and is tested below.
            Json body =
                Json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr, false);
            if (body.is_discarded() || !body.is_object())
                return bad("the body must be a JSON object");
            // The methods read fields with at() and get() and leave the errors to this block. A
            // body of {"id": 5} sent to "server" throws on the string conversion, and a missing
            // "id" throws in at(); both end as a 400 answer.
            try {
                return method(body);
            } catch (const nlohmann::json::exception& e) {
                return bad(std::string("wrong type in the request: ") + e.what());
            }
        };
    };
    server.route("POST", p + QStringLiteral("document"),
                 withJson([this](const Json& b) { return document(b); }));
    server.route("POST", p + QStringLiteral("server"),
                 withJson([this](const Json& b) { return this->server(b); }));
    server.route("POST", p + QStringLiteral("account"),
                 withJson([this](const Json& b) { return account(b); }));
    server.route("POST", p + QStringLiteral("fault"),
                 withJson([this](const Json& b) { return fault(b); }));
    server.route("POST", p + QStringLiteral("serverstatus"),
                 withJson([this](const Json& b) { return serverStatusAnswer(b); }));
}

HttpAnswer ControlApi::state() const {
    Json exits = Json::array();
    for (const ExitServerInfo& e : m_exits)
        exits.push_back({{"port", e.port}, {"pid", e.pid}});
    Json servers = Json::array();
    // Lists removed servers too, with their flag, so a caller can see what there is to bring back.
    for (const ServerEntry& s : m_ctx.catalog.entries()) {
        servers.push_back({{"id", s.id.toStdString()},
                           {"type", s.type.toStdString()},
                           {"status", s.active ? "active" : "inactive"},
                           {"removed", s.removed}});
    }
    const char* answer = m_ctx.reports.answer() == ReportLog::Answer::Auto     ? "auto"
                         : m_ctx.reports.answer() == ReportLog::Answer::Active ? "active"
                                                                               : "inactive";
    return ok({{"base_url", m_ctx.settings.baseUrl.toStdString()},
               {"web_base", m_ctx.settings.webBase.toStdString()},
               {"exit_servers", exits},
               {"servers", servers},
               {"faults", m_faults.toJson()},
               {"patches", m_ctx.documents.patches()},
               {"serverstatus_answer", answer}});
}

HttpAnswer ControlApi::reports(const HttpRequestView& request) const {
    // A missing or non-numeric "after" converts to 0.
    const qint64 after = request.query.queryItemValue(QStringLiteral("after")).toLongLong();
    return ok({{"reports", m_ctx.reports.toJson(after)}});
}

HttpAnswer ControlApi::mails() const {
    return ok({{"mails", m_ctx.outbox.toJson()}});
}

HttpAnswer ControlApi::document(const Json& body) {
    m_ctx.documents.addPatch(body);
    return ok();
}

HttpAnswer ControlApi::server(const Json& body) {
    const QString id = QString::fromStdString(body.at("id").get<std::string>());
    // find() also sees removed entries, which is what lets {"removed": false} restore one.
    if (!m_ctx.catalog.find(id))
        return bad("no server with that id");
    if (body.contains("status")) {
        const std::string status = body["status"].get<std::string>();
        if (status != "active" && status != "inactive")
            return bad("status must be active or inactive");
        m_ctx.catalog.setActive(id, status == "active");
    }
    if (body.contains("removed"))
        m_ctx.catalog.setRemoved(id, body["removed"].get<bool>());
    return ok();
}

HttpAnswer ControlApi::account(const Json& body) {
    const auto a =
        m_ctx.accounts.byUsername(QString::fromStdString(body.at("username").get<std::string>()));
    // A deleted row still has a placeholder user name, so it could be found by that name and has
    // to be refused here.
    if (!a || a->status == QLatin1String("DELETED"))
        return bad("no account with that user name");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Once a write fails, the && skips the writes that follow; those already made stay.
    bool done = true;
    if (body.contains("status")) {
        const std::string status = body["status"].get<std::string>();
        if (status != "ACTIVE" && status != "INACTIVE")
            return bad("status must be ACTIVE or INACTIVE");
        done = done && m_ctx.accounts.setStatus(a->id, QString::fromStdString(status));
    }
    if (body.contains("vip_days")) {
        // Days from now; 0 ends the subscription, -1 makes it one without end.
        const qint64 days = body["vip_days"].get<qint64>();
        // 30 days give now + 2592000 seconds, and any negative number, not just -1, gives the
        // endless -1.
        const qint64 until = days < 0 ? -1 : days == 0 ? 0 : now + days * 86400;
        // "traffic_limit" is read only together with "vip_days", and leaving it out means no
        // limit.
        done = done && m_ctx.accounts.setSubscription(a->id, until,
                                                      body.value("traffic_limit", qint64(-1)));
    }
    // Only false has an effect; true is accepted but creates no payment.
    if (body.contains("pending") && !body["pending"].get<bool>())
        done = done && m_ctx.accounts.cancelPendingPayments(a->id);
    if (body.contains("test_hours")) {
        // Hours from now; 0 means no test period, a negative value one that has ended.
        const qint64 hours = body["test_hours"].get<qint64>();
        // For example, -1 gives now - 3600, a test period that ended an hour ago.
        done = done && m_ctx.accounts.setTestUntil(a->id, hours == 0 ? 0 : now + hours * 3600);
    }
    if (body.contains("email_verified"))
        done = done && m_ctx.accounts.setEmailVerified(a->id, body["email_verified"].get<bool>());
    // Has to come after "vip_days", because setSubscription() sets the usage to zero. In this
    // order a request with both keeps the usage it names.
    if (body.contains("traffic_usage"))
        done = done && m_ctx.accounts.setTrafficUsage(a->id, body["traffic_usage"].get<qint64>());
    return done ? ok() : bad("the database refused the change");
}

HttpAnswer ControlApi::fault(const Json& body) {
    const QString path = QString::fromStdString(body.at("path").get<std::string>());
    // Control paths are refused as fault targets, in line with their exemption in
    // registerRoutes().
    if (path.isEmpty() || path.startsWith(QString::fromLatin1(kPrefix)))
        return bad("path must name an endpoint (or be \"*\")");
    // The kind "none" removes the fault kept under this path and is handled before parsing, so the
    // body needs no other fault fields.
    if (body.value("kind", std::string()) == "none") {
        m_faults.clear(path);
        return ok();
    }
    QString error;
    const std::optional<Fault> f = Fault::fromJson(body, &error);
    // A fault that does not parse is refused before set(), so the one already planned for the path
    // stays.
    if (!f)
        return bad(error.toStdString());
    m_faults.set(path, *f);
    return ok();
}

// The chosen answer holds until another call changes it or reset() returns it to Auto.
HttpAnswer ControlApi::serverStatusAnswer(const Json& body) {
    const std::string answer = body.at("answer").get<std::string>();
    if (answer == "auto")
        m_ctx.reports.setAnswer(ReportLog::Answer::Auto);
    else if (answer == "active")
        m_ctx.reports.setAnswer(ReportLog::Answer::Active);
    else if (answer == "inactive")
        m_ctx.reports.setAnswer(ReportLog::Answer::Inactive);
    else
        return bad("answer must be auto, active or inactive");
    return ok();
}

// Returns faults, patches, catalog, reports and mails to their starting state. The account store
// is not touched: accounts, tokens and payments survive, so a scenario that needs a fresh account
// has to create or adjust one itself.
HttpAnswer ControlApi::reset() {
    m_faults.clearAll();
    m_ctx.documents.clearPatches();
    m_ctx.catalog.reset();
    m_ctx.reports.clear();
    m_ctx.reports.setAnswer(ReportLog::Answer::Auto);
    m_ctx.outbox.clear();
    return ok();
}

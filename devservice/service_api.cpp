/*
 * Answers the client's read requests: the base URL, the configuration document, the location
 * answer and the status report. Handlers take the caller from the request headers, and those that
 * need an account resolve it from token and device together. The document and location answers are
 * coded with the device identifier and refuse a request without one, while the base URL and status
 * reply are plain text. Only the status report changes anything: it is logged and its traffic
 * booked before the verdict is worked out.
 */
#include "service_api.h"

#include <QDateTime>

#include "catalog.h"
#include "dev_server.h"
#include "document_builder.h"
#include "records.h"

namespace {

using Json = nlohmann::ordered_json;

HttpAnswer needDevice() {
    return HttpAnswer::text(400, "DEVICEID header required\n");
}

}  // namespace

void ServiceApi::registerRoutes(DevServer& server) {
    server.route("GET", QStringLiteral("index/url"), [this](const auto& r) { return mainUrl(r); });
    server.route("GET", QStringLiteral("api"), [this](const auto& r) { return document(r); });
    server.route("GET", QStringLiteral("api/ip"), [this](const auto& r) { return location(r); });
    server.route("GET", QStringLiteral("api/serverstatus"),
                 [this](const auto& r) { return serverStatus(r); });
}

HttpAnswer ServiceApi::mainUrl(const HttpRequestView&) const {
    return HttpAnswer::text(200, m_ctx.settings.baseUrl.toUtf8());
}

HttpAnswer ServiceApi::document(const HttpRequestView& request) const {
    const Caller caller = Caller::of(request);
    if (caller.deviceId.isEmpty())
        return needDevice();
    // An unknown token leaves both account and gone unset, and a deleted account sets gone; build
    // gets both values and so can tell the two cases apart.
    const Resolved who = m_ctx.resolve(caller.token, caller.deviceId);
    const Json doc = m_ctx.documents.build(who.account, who.gone, caller.lang,
                                           QDateTime::currentSecsSinceEpoch());
    return codedReply(doc, caller.deviceId);
}

HttpAnswer ServiceApi::location(const HttpRequestView& request) const {
    const Caller caller = Caller::of(request);
    if (caller.deviceId.isEmpty())
        return needDevice();
    // Every caller is on loopback, so the answer is made up: the exit server's country while
    // connected through one, the local machine otherwise.
    Json whois = {{"ip", request.remote.toString().toStdString()},
                  {"country", "Local network"},
                  {"city", "Loopback"},
                  {"region", "Development"},
                  {"isp", "Tovren development service"}};
    // An unknown or removed server keeps the local values set above.
    const ServerEntry* server = m_ctx.catalog.find(QString::fromUtf8(request.header("SERVERID")));
    if (server && !server->removed) {
        whois["ip"] = "127.0.0.1";
        whois["country"] = server->country.toStdString();
        whois["city"] = server->city.toStdString();
        whois["region"] = server->city.toStdString();
        whois["isp"] = "Tovren exit server " + server->id.toStdString();
    }
    return codedReply({{"STATUS", "SUC"}, {"MESSAGE", ""}, {"WHOIS", whois}}, caller.deviceId);
}

HttpAnswer ServiceApi::serverStatus(const HttpRequestView& request) {
    m_ctx.reports.add(request.headers);
    const Caller caller = Caller::of(request);
    const Resolved who = m_ctx.resolve(caller.token, caller.deviceId);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Traffic is booked only for a live account and a positive whole number. "12x" clears ok and
    // "-5" fails the range test; either way the reply still goes out.
    if (who.account && request.hasHeader("TRAFFIC")) {
        bool ok = false;
        const qint64 bytes = request.header("TRAFFIC").toLongLong(&ok);
        if (ok && bytes > 0) {
            // A subscription takes precedence over a test period that is still running.
            const bool inTest = !who.account->isVip(now) && who.account->testUntil > now;
            m_ctx.accounts.addTraffic(who.account->id, bytes, inTest);
        }
    }
    const bool inactive = reportIsInactive(request, who);
    // The host looks for "inactive" in the plain body; the UI module does not read it.
    return HttpAnswer::text(200, inactive ? R"({"STATUS":"SUC","SERVER":"inactive"})"
                                          : R"({"STATUS":"SUC","SERVER":"active"})");
}

// A fixed answer set in the report log overrides every check; only Auto goes on to judge the
// report.
bool ServiceApi::reportIsInactive(const HttpRequestView& request, const Resolved& who) const {
    switch (m_ctx.reports.answer()) {
        case ReportLog::Answer::Active:
            return false;
        case ReportLog::Answer::Inactive:
            return true;
        case ReportLog::Answer::Auto:
            break;
    }
    if (request.header("SERVERSTATUS") != "ON")
        return false;
    // A token that matches no account passes this test and is judged by mayUse with an empty
    // account.
    if (who.gone || (who.account && who.account->status != QLatin1String("ACTIVE")))
        return true;
    const ServerEntry* server = m_ctx.catalog.find(QString::fromUtf8(request.header("SERVERID")));
    if (!server || server->removed || !server->active)
        return true;
    return !DocumentBuilder::mayUse(server->type, who.account, QDateTime::currentSecsSinceEpoch());
}

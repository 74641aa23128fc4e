/*
 * Takes each request through a loopback check, a copy into an HttpRequestView, the route lookup
 * and the fault plan, then writes one answer or aborts the connection. The route is looked up
 * before a fault is applied, so the log can shorten a secret path even for a dropped request. Drop
 * and the replacing faults keep the handler from running, while Slow runs it at once and holds
 * back only the writing. Routes are tried in the order they were registered, and the first that
 * fits both path and method wins.
 */
#include "dev_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "fault_plan.h"
#include "service_codec.h"

namespace {

// A method without a case becomes OTHER, which fits no route registered under a real method name,
// so such a request ends as 405 or 404.
QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        default:
            return "OTHER";
    }
}

// HTTP allows no body with these statuses, so write() leaves out the body and the two headers that
// describe it.
bool bodylessStatus(int status) {
    return status < 200 || status == 204 || status == 304;
}

}  // namespace

DevServer::DevServer(FaultPlan& faults, bool verbose, QObject* parent)
    : QAbstractHttpServer(parent), m_faults(faults), m_verbose(verbose) {}

void DevServer::route(const QByteArray& method, const QString& path, Handler handler) {
    m_routes.push_back({method, path, false, false, std::move(handler)});
}

// The prefix is compared as plain text, so it should end in a slash: "control/" covers
// "control/state" but not "control" itself.
void DevServer::routePrefix(const QByteArray& method, const QString& prefix, Handler handler,
                            bool secretTail) {
    m_routes.push_back({method, prefix, true, secretTail, std::move(handler)});
}

// pathKnown turns true as soon as a path fits under some method, even if nullptr is returned;
// dispatch() needs that to tell 405 from 404. The result points into m_routes, so adding a route
// can invalidate it.
const DevServer::Route* DevServer::findRoute(const HttpRequestView& view, bool* pathKnown) const {
    *pathKnown = false;
    for (const Route& r : m_routes) {
        const bool match = r.prefix ? view.path.startsWith(r.path) : view.path == r.path;
        if (!match)
            continue;
        *pathKnown = true;
        if (r.method == view.method)
            return &r;
    }
    return nullptr;
}

// Returns true on every path, which tells Qt that the request is taken care of; missingHandler()
// is for requests that were refused here.
bool DevServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Listening is on loopback only; this guards against a socket handed in from elsewhere.
    if (!request.remoteAddress().isLoopback()) {
        socket->abort();
        return true;
    }
    HttpRequestView view;
    view.method = methodName(request.method());
    view.path = request.url().path();
    // Routes are registered without a leading slash, so "/control/state" has to become
    // "control/state" before the lookup.
    if (view.path.startsWith(QLatin1Char('/')))
        view.path.remove(0, 1);
    view.query = request.query();
    view.remote = request.remoteAddress();
    view.headers = request.headers();
    view.body = request.body();

    bool pathKnown = false;
    const Route* route = findRoute(view, &pathKnown);
    std::optional<Fault> fault;
    // Each path starts with the empty string, so without the isEmpty() test an unset exemption
    // would switch faults off everywhere. An exempt request does not call take() and so uses up
    // nothing in the plan.
    if (m_faultExempt.isEmpty() || !view.path.startsWith(m_faultExempt))
        fault = m_faults.take(view.path);

    if (fault && fault->kind == Fault::Kind::Drop) {
        log(view, route, "dropped");
        // Abort once the server is done with this request, not under its feet.
        QTimer::singleShot(0, socket, [s = QPointer<QTcpSocket>(socket)] {
            if (s)
                s->abort();
        });
        return true;
    }

    QHttpServerResponder responder = makeResponder(request, socket);
    // Slow is the one fault that reaches this point and still delivers the handler's own answer.
    const bool replaced = fault && fault->kind != Fault::Kind::Slow;
    const HttpAnswer answer =
        replaced ? faultAnswer(*fault, view) : dispatch(view, route, pathKnown);
    log(view, route, QByteArray::number(answer.status).constData());
    if (fault && fault->kind == Fault::Kind::Slow) {
        // The responder can be moved but not copied, so a shared pointer lets the timer's lambda
        // own it until the delay is over.
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        // The handler has already run, so its effects are visible to other requests during the
        // delay. With the socket as context the timer dies with it, and the state check covers a
        // client that hung up while waiting.
        QTimer::singleShot(fault->delayMs, socket,
                           [held, answer, s = QPointer<QTcpSocket>(socket)] {
                               if (s && s->state() == QAbstractSocket::ConnectedState)
                                   write(*held, answer);
                           });
        return true;
    }
    write(responder, answer);
    return true;
}

void DevServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    QHttpServerResponder responder = makeResponder(request, socket);
    write(responder, HttpAnswer::text(404, "not found\n"));
}

HttpAnswer DevServer::dispatch(const HttpRequestView& view, const Route* route,
                               bool pathKnown) const {
    if (!route) {
        return pathKnown ? HttpAnswer::text(405, "method not allowed\n")
                         : HttpAnswer::text(404, "not found\n");
    }
    // The limit is inclusive: a body of 1048576 bytes passes and one byte more gives 413. An
    // unknown path has already been answered with 404 or 405, whatever its size.
    if (view.body.size() > kMaxBodyBytes)
        return HttpAnswer::text(413, "body too large\n");
    return route->handler(view);
}

HttpAnswer DevServer::faultAnswer(const Fault& fault, const HttpRequestView& view) const {
    switch (fault.kind) {
        case Fault::Kind::Status:
            return HttpAnswer::text(fault.status, "fault\n");
        case Fault::Kind::Garbage:
            // What a broken proxy or a crashed back end tends to answer: an HTML error page.
            return HttpAnswer::html(
                200, QStringLiteral("<!DOCTYPE html><html><body><h1>Service error</h1>"
                                    "</body></html>"));
        // An empty array goes through the same kind of encoding as a reply, keyed by the caller's
        // DEVICEID header, so the client gets past decoding and meets JSON that is not an object.
        case Fault::Kind::NonObject: {
            const QByteArray device = view.header("DEVICEID");
            return HttpAnswer::text(
                200, servicecodec::encodeReply(nlohmann::ordered_json::array(), device));
        }
        // Drop and Slow are dealt with in handleRequest() and do not arrive here.
        default:
            return HttpAnswer::text(500, "fault\n");
    }
}

void DevServer::log(const HttpRequestView& view, const Route* route, const char* outcome) const {
    if (!m_verbose)
        return;
    QString path = view.path;
    // For a route with prefix "a/" and a secret tail, a request for "a/xyz" is logged as "/a/...".
    if (route && route->secretTail)
        path = route->path + QStringLiteral("...");
    std::fprintf(stderr, "%s /%s %s\n", view.method.constData(), path.toUtf8().constData(),
                 outcome);
}

// The responder expects status line, headers and body in this order. The length is counted from
// the body here, so handlers should not add their own Content-Length to the extra headers.
void DevServer::write(QHttpServerResponder& responder, const HttpAnswer& answer) {
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
    if (!bodylessStatus(answer.status)) {
        responder.writeHeader("Content-Type", answer.contentType);
        responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
    }
    responder.writeHeader("Cache-Control", "no-store");
    for (const auto& [name, value] : answer.headers)
        responder.writeHeader(name, value);
    responder.writeBody(bodylessStatus(answer.status) ? QByteArray() : answer.body);
}

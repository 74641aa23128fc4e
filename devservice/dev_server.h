#pragma once

#include <QAbstractHttpServer>
#include <QList>
#include <functional>

#include "http_types.h"

class FaultPlan;
struct Fault;
class QHttpServerResponder;

// The HTTP side of the service: routes requests to handlers by method and path, and applies
// the fault plan at the socket level (held-back answers, dropped connections), which the route
// API of QHttpServer cannot do. Only loopback peers are served.
class DevServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<HttpAnswer(const HttpRequestView&)>;

    DevServer(FaultPlan& faults, bool verbose, QObject* parent = nullptr);

    void route(const QByteArray& method, const QString& path, Handler handler);
    // Every path under `prefix`. With `secretTail` the rest of the path (a token) stays out of
    // the log.
    void routePrefix(const QByteArray& method, const QString& prefix, Handler handler,
                     bool secretTail = false);
    // Paths under this prefix are never hit by faults (the scenario controls).
    void setFaultExempt(const QString& prefix) { m_faultExempt = prefix; }

    static constexpr qsizetype kMaxBodyBytes = 1024 * 1024;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Route {
        QByteArray method;
        QString path;
        bool prefix = false;
        bool secretTail = false;
        Handler handler;
    };

    const Route* findRoute(const HttpRequestView& view, bool* pathKnown) const;
    HttpAnswer dispatch(const HttpRequestView& view, const Route* route, bool pathKnown) const;
    HttpAnswer faultAnswer(const Fault& fault, const HttpRequestView& view) const;
    void log(const HttpRequestView& view, const Route* route, const char* outcome) const;
    static void write(QHttpServerResponder& responder, const HttpAnswer& answer);

    FaultPlan& m_faults;
    bool m_verbose;
    QString m_faultExempt;
    QList<Route> m_routes;
};

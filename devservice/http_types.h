#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <utility>
#include <vector>

// One request as the handlers see it: the path without its leading "/", the headers in the order
// they arrived, and the whole body.
struct HttpRequestView {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHostAddress remote;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (names compare without regard to case), or a null array.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // One cookie out of the Cookie header, or a null array.
    QByteArray cookie(const QByteArray& name) const;
};

// What a handler answers. Written out by the server, or held back or replaced by a fault.
struct HttpAnswer {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    static HttpAnswer text(int status, const QByteArray& body);
    static HttpAnswer html(int status, const QString& page);
    static HttpAnswer json(int status, const QByteArray& body);
};

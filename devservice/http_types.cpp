/*
 * Looks up headers and cookies in a received request, and builds answers with the content type
 * that fits the body. Lookups scan the header list in arrival order, so the first match wins.
 */
#include "http_types.h"

QByteArray HttpRequestView::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool HttpRequestView::hasHeader(const QByteArray& name) const {
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Cookie names are compared with regard to case, unlike header names. Only the first "=" separates
// name from value, so "a=1; sid=x=y" yields "x=y" for sid; a piece with no name or no "=" is
// skipped.
QByteArray HttpRequestView::cookie(const QByteArray& name) const {
    const QByteArray all = header("Cookie");
    for (const QByteArray& piece : all.split(';')) {
        const QByteArray item = piece.trimmed();
        const qsizetype eq = item.indexOf('=');
        if (eq > 0 && item.left(eq) == name)
            return item.mid(eq + 1);
    }
    return {};
}

HttpAnswer HttpAnswer::text(int status, const QByteArray& body) {
    HttpAnswer a;
    a.status = status;
    a.body = body;
    return a;
}

HttpAnswer HttpAnswer::html(int status, const QString& page) {
    HttpAnswer a;
    a.status = status;
    a.contentType = "text/html; charset=utf-8";
    a.body = page.toUtf8();
    return a;
}

HttpAnswer HttpAnswer::json(int status, const QByteArray& body) {
    HttpAnswer a;
    a.status = status;
    a.contentType = "application/json";
    a.body = body;
    return a;
}

/*
 * Awaits a single GET and reduces its outcome to an optional body; the coroutine holds its own
 * copy of the address, but the transport is a reference and must outlive the wait.
 */
#include "bootstrap/plain_fetch.h"

#include <QPointer>
#include <QUrl>

#include "shell/http_transport.h"

QCoro::Task<std::optional<std::string>> fetchPlainText(HttpTransport& transport, QString url,
                                                       QObject* owner) {
    HttpRequest request{.url = QUrl(url),
                        .limits = transport.options().bootstrapLimits,
                        .owner = QPointer<QObject>(owner)};
    const HttpResponse response = co_await transport.get(std::move(request));
    if (!response.success())
        co_return std::nullopt;
    co_return response.body.toStdString();
}

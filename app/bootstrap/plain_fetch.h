#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <optional>
#include <string>

class HttpTransport;

// A plain GET of a bootstrap address, without the service's identity headers (the addresses are
// outside the service), within the transport's bootstrap limits. Redirects are followed as long
// as they stay on HTTPS. The body of a 2xx answer, or nullopt on any failure (transport,
// time-out, status, or `owner` gone).
QCoro::Task<std::optional<std::string>> fetchPlainText(HttpTransport& transport, QString url,
                                                       QObject* owner);

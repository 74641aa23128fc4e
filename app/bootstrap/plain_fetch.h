#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>
#include <string>

#include "shell/service_client.h"

// A plain GET without the service's identity headers, on a client of its own (the bootstrap
// addresses are outside the service). Redirects are followed as long as they stay on HTTPS.
// The body of a 2xx answer, or nullopt on any failure (transport, time-out, status).
QCoro::Task<std::optional<std::string>> fetchPlainText(QString url, TransportOptions options);

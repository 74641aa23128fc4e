#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "account_store.h"
#include "http_types.h"
#include "service_settings.h"

class DocumentBuilder;
class ServerCatalog;
class ReportLog;
class Outbox;

// Who is calling, as the request frame tells: device, language and token.
struct Caller {
    QByteArray deviceId;
    QString lang;
    QByteArray token;

    static Caller of(const HttpRequestView& request);
};

// The account behind a token, if any.
struct Resolved {
    std::optional<Account> account;  // set for a live account (active or inactive)
    bool gone = false;               // the token belongs to a deleted account
};

// The parts of the service every handler shares.
struct ServiceContext {
    const ServiceSettings& settings;
    AccountStore& accounts;
    ServerCatalog& catalog;
    DocumentBuilder& documents;
    ReportLog& reports;
    Outbox& outbox;

    // With a device, only a token issued to that device counts.
    Resolved resolve(const QByteArray& token, const std::optional<QByteArray>& deviceId) const;
};

// A reply coded with the caller's device identifier.
HttpAnswer codedReply(const nlohmann::ordered_json& body, const QByteArray& deviceId);

// The decoded fields of a coded multipart form: exactly the names asked for, each decoded with
// the device identifier. nullopt (and `error`) for anything else.
std::optional<std::vector<std::string>> decodeForm(const HttpRequestView& request,
                                                   const QByteArray& deviceId,
                                                   const std::vector<QByteArray>& names,
                                                   QString* error);

#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/http_transport.h"

class ClientIdentity;

enum class TokenMode {
    Stored,        // the stored token; no TOKEN header when none is stored
    Empty,         // TOKEN sent with the empty value (sign-in, sign-up, recovery)
    StoredAsText,  // the stored token formatted as text: "null" when none is stored
};

struct ServiceRequest {
    std::string path;  // appended to the main URL as it stands
    bool post = false;
    std::vector<std::pair<std::string, std::string>> form;  // each value coded for the service
    TokenMode token = TokenMode::Stored;
    std::optional<std::string> language;  // overrides the LANG header
    std::vector<std::pair<std::string, std::string>> extraHeaders;
    // The transport's limits for service requests unless the caller gives its own.
    std::optional<RequestLimits> limits;
    // When set, the request ends as Cancelled once the owner is gone.
    std::optional<QPointer<QObject>> owner;
    std::shared_ptr<RequestCanceller> canceller;
};

struct ServiceReply {
    enum class Outcome { Ok, Transport, Timeout, Cancelled, BadStatus, Invalid };
    Outcome outcome = Outcome::Transport;
    int httpStatus = 0;
    std::string error;            // what went wrong, for diagnostics
    std::string text;             // the decoded body (set for Ok)
    nlohmann::ordered_json body;  // the decoded body as an object (set for Ok)

    bool ok() const { return outcome == Outcome::Ok; }
    // For action endpoints: STATUS is "SUC".
    bool succeeded() const;
    std::string message() const;
};

// Thrown by send() when no device identifier can be had: no request is built then.
struct IdentityUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The request frame: identity headers, coded form fields, and the decoding and checking of the
// reply, over the UI module's one transport (which it owns, for the other callers too).
class ServiceClient {
public:
    ServiceClient(ClientIdentity& identity, TransportOptions options);
    ~ServiceClient();

    QCoro::Task<ServiceReply> send(ServiceRequest request);

    const TransportOptions& options() const { return m_transport.options(); }
    HttpTransport& transport() { return m_transport; }

private:
    ClientIdentity& m_identity;
    HttpTransport m_transport;
};

// encodeURIComponent: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) is percent-encoded.
std::string encodeUriComponent(const std::string& text);

#pragma once

#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ClientIdentity;

// How requests reach the service. Only trust can be added here (a development CA); nothing weakens
// certificate or host-name verification.
struct TransportOptions {
    QList<QSslCertificate> extraCaCertificates;
    std::chrono::milliseconds connectTimeout{10000};

    // Reads `--ca-file PATH` from the command line. A named file that holds no certificate is
    // reported in `error`.
    static TransportOptions fromArguments(const QStringList& arguments, QString* error = nullptr);
};

// Lets the owner of a request abort it; the request then ends as Cancelled, never as a time-out.
class RequestCanceller : public QObject {
    Q_OBJECT
public:
    void cancel() {
        m_cancelled = true;
        emit cancelRequested();
    }
    bool isCancelled() const { return m_cancelled; }
signals:
    void cancelRequested();

private:
    bool m_cancelled = false;
};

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

// The request frame: identity headers, coded form fields, the connect time-out, redirects, and the
// decoding and checking of the reply.
class ServiceClient {
public:
    ServiceClient(ClientIdentity& identity, TransportOptions options);
    ~ServiceClient();

    QCoro::Task<ServiceReply> send(ServiceRequest request);

    const TransportOptions& options() const { return m_options; }

private:
    ClientIdentity& m_identity;
    TransportOptions m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

// encodeURIComponent: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ) is percent-encoded.
std::string encodeUriComponent(const std::string& text);

/*
 * Sends one request to the service and turns the answer into a ServiceReply. The base address and
 * token come from the preference store and the device identifier from ClientIdentity; that
 * identifier also keys the encryption of form values and the decryption of the reply. Network
 * failures, bad statuses and unreadable bodies are reported through the reply's outcome, whereas a
 * failing identity lookup is thrown.
 */
#include "shell/service_client.h"

#include <QUrl>

#include "shell/client_identity.h"
#include "shell/config_document.h"
#include "shell/filter.h"
#include "shell/preference_store.h"

// A good transport result is not enough: the service reports its own verdict in STATUS, so a
// refused request can still be ok().
bool ServiceReply::succeeded() const {
    return ok() && configdoc::text(body, "STATUS") == "SUC";
}

std::string ServiceReply::message() const {
    return configdoc::text(body, "MESSAGE");
}

// The listed characters stay unescaped in addition to letters, digits and "-._~", which matches
// JavaScript's encodeURIComponent: "a b(1)" becomes "a%20b(1)".
std::string encodeUriComponent(const std::string& text) {
    return QUrl::toPercentEncoding(QString::fromStdString(text), "!~*'()").toStdString();
}

ServiceClient::ServiceClient(ClientIdentity& identity, TransportOptions options)
    : m_identity(identity), m_transport(std::move(options)) {}

ServiceClient::~ServiceClient() = default;

// The request is taken by value so that it lives in the coroutine frame across every suspension.
QCoro::Task<ServiceReply> ServiceClient::send(ServiceRequest request) {
    PreferenceStore& store = m_identity.store();
    // Identity, in the frame's order; the user agent fetches the device identifier itself.
    const std::string mainUrl = store.getString(pref::kUrl).value_or("");
    // Address and token are copied before the first co_await, so a change in the store while the
    // identity is being fetched does not mix into this request.
    const std::optional<std::string> storedToken = store.getProtected(pref::kToken);
    const std::string version = ClientIdentity::versionText();
    std::string userAgent, deviceId;
    try {
        userAgent = co_await m_identity.userAgent();
        deviceId = co_await m_identity.deviceID();
    } catch (const std::exception& e) {
        // One exception type lets callers tell a missing identity from a network failure; nothing
        // has been sent at this point.
        throw IdentityUnavailable(e.what());
    }

    HttpRequest http{.url = QUrl(QString::fromStdString(mainUrl + request.path)),
                     .limits = request.limits.value_or(options().serviceLimits),
                     .owner = std::move(request.owner),
                     .canceller = std::move(request.canceller)};
    auto header = [&http](const char* name, const std::string& value) {
        http.headers.emplace_back(name, QByteArray::fromStdString(value));
    };
    // The modes differ when no token is stored: Stored leaves the header out, Empty sends it blank
    // in any case, and StoredAsText sends the word "null".
    switch (request.token) {
        case TokenMode::Stored:
            if (storedToken)
                header("TOKEN", *storedToken);
            break;
        case TokenMode::Empty:
            header("TOKEN", "");
            break;
        case TokenMode::StoredAsText:
            header("TOKEN", storedToken.value_or("null"));
            break;
    }
    header("DEVICEID", deviceId);
    header("APP", ClientIdentity::appType());
    header("LANG", request.language.value_or(m_identity.languageCode()));
    header("VER", encodeUriComponent(version));
    header("Cache-Control", "no-cache");
    header("User-Agent", userAgent);
    // Extra headers are appended, not merged, so a name already set above ends up in the list
    // twice.
    for (const auto& [name, value] : request.extraHeaders)
        http.headers.emplace_back(QByteArray::fromStdString(name),
                                  QByteArray::fromStdString(value));
    // Only the values are encrypted; field names travel as given.
    for (const auto& [name, value] : request.form)
        http.form.emplace_back(QByteArray::fromStdString(name),
                               QByteArray::fromStdString(Filter::encrypt(value, deviceId)));

    HttpResponse response;
    if (request.post)
        response = co_await m_transport.post(std::move(http));
    else
        response = co_await m_transport.get(std::move(http));

    ServiceReply result;
    result.httpStatus = response.status;
    result.error = response.error;
    using O = HttpResponse::Outcome;
    switch (response.outcome) {
        case O::Cancelled:
            result.outcome = ServiceReply::Outcome::Cancelled;
            co_return result;
        case O::Timeout:
            result.outcome = ServiceReply::Outcome::Timeout;
            co_return result;
        case O::Transport:
        // An oversized reply is folded into Transport, so callers tell the two apart only by the
        // error text copied above.
        case O::TooLarge:
            result.outcome = ServiceReply::Outcome::Transport;
            co_return result;
        case O::Answered:
            break;
    }
    // The body of a failed status is not decoded; callers have httpStatus to go by.
    if (!response.success()) {
        result.outcome = ServiceReply::Outcome::BadStatus;
        co_return result;
    }
    std::string decoded = Filter::decrypt(
        std::string_view(response.body.constData(), size_t(response.body.size())), deviceId);
    // Empty decoded text skips the parser and ends as Invalid, just like text that is not a JSON
    // object.
    auto object = decoded.empty() ? std::nullopt : configdoc::parseObject(decoded);
    if (!object) {
        result.outcome = ServiceReply::Outcome::Invalid;
        result.error = "reply is not a JSON object";
        co_return result;
    }
    result.outcome = ServiceReply::Outcome::Ok;
    result.error.clear();
    result.text = std::move(decoded);
    result.body = std::move(*object);
    co_return result;
}

/*
 * Sends account forms to the service, shows the card that reports the result, and repeats a failed
 * configuration refresh. A form goes out as one POST and comes back as an AccountAnswer whose kind
 * starts as Failed and changes only once the needed fields have been read as text. Callers branch
 * on that kind, then pass a message to the card.
 */
#include "account/account_flow.h"

#include "shell/config_document.h"
#include "shell/localization_service.h"
#include "shell/service_client.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"

namespace {

// Writes `out` only on success; a missing key, a null or a number leaves the caller's text as it
// was.
bool readText(const nlohmann::ordered_json& body, const char* key, std::string& out) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

QCoro::Task<AccountAnswer> postAccountForm(ServiceClient& service, std::string path,
                                           std::vector<std::pair<std::string, std::string>> form,
                                           bool withToken) {
    AccountAnswer answer;
    ServiceRequest request;
    request.path = std::move(path);
    request.post = true;
    request.form = std::move(form);
    request.token = TokenMode::Empty;
    ServiceReply reply;
    try {
        reply = co_await service.send(std::move(request));
    } catch (...) {
        co_return answer;
    }
    if (!reply.ok())
        co_return answer;
    std::string status, message;
    if (!readText(reply.body, "STATUS", status) || !readText(reply.body, "MESSAGE", message))
        co_return answer;
    // Checked before the kind is set, so a reply without the token stays Failed even when STATUS
    // is "SUC".
    if (withToken && !readText(reply.body, "TOKEN", answer.token))
        co_return answer;
    answer.message = QString::fromStdString(message);
    answer.kind = status == "SUC" ? AccountAnswer::Kind::Accepted : AccountAnswer::Kind::Refused;
    co_return answer;
}

void showAccountMessage(const AppServices& services, const QString& message) {
    DialogOptions options;
    options.barrierDismissible = false;
    options.slideMs = 700;
    options.blocksBack = true;
    services.dialogs.showMessage(message,
                                 services.localization.translate(QStringLiteral("Confirm")),
                                 QStringLiteral("error_outline"), {}, options);
}

QCoro::Task<bool> refreshWithRetries(ConnectionServices services, QPointer<QObject> screen,
                                     int& retries) {
    // From a count of 0, a refresh that keeps failing runs six times; from 5 it still runs once.
    // Success does not reset the count, and the integer must outlive this coroutine, which holds a
    // reference to it.
    for (;;) {
        const bool fetched = co_await services.refresh(screen, true);
        if (fetched)
            co_return true;
        if (!screen || retries >= 5)
            co_return false;
        ++retries;
    }
}

#include "connection/refresh/send_server_status.h"

#include <QUrl>

#include "shell/client_identity.h"
#include "shell/config_document.h"
#include "shell/http_transport.h"
#include "shell/preference_store.h"
#include "shell/service_client.h"

namespace {

constexpr int kMaxAttempts = 5;
constexpr qint64 kRetryDelayMs = 200;

struct Frame {
    std::string url;
    std::optional<std::string> token;
    std::string deviceId;
    std::string userAgent;
    std::string language;
};

// One GET of the report; true only for HTTP 200 (other 2xx answers count as failures too).
QCoro::Task<bool> attempt(HttpTransport& transport, std::shared_ptr<RequestCanceller> canceller,
                          Frame frame, QString status, QString serverId) {
    HttpRequest request{.url = QUrl(QString::fromStdString(frame.url + "api/serverstatus")),
                        .limits = transport.options().reportLimits,
                        .canceller = std::move(canceller)};
    auto header = [&request](const char* name, const std::string& value) {
        request.headers.emplace_back(name, QByteArray::fromStdString(value));
    };
    if (frame.token)
        header("TOKEN", *frame.token);
    header("DEVICEID", frame.deviceId);
    header("APP", ClientIdentity::appType());
    header("SERVERSTATUS", status.toStdString());
    header("SERVERID", serverId.toStdString());
    header("LANG", frame.language);
    header("VER", encodeUriComponent(ClientIdentity::versionText()));
    header("Cache-Control", "no-cache");
    header("User-Agent", frame.userAgent);
    const HttpResponse response = co_await transport.get(std::move(request));
    // The body is not looked at: only the status counts.
    co_return response.answered() && response.status == 200;
}

QCoro::Task<void> report(AppServices services, std::shared_ptr<RequestCanceller> canceller,
                         QPointer<QObject> screen, QString status, QString serverId) {
    // Shared by every reporter of the process: the newest report, and the attempts made since
    // the last success (only a success resets it, so after a run of failures later reports get
    // one try).
    ProcessCounters& counters = services.counters;
    for (;;) {
        counters.lastStatus = status;
        counters.lastServerId = serverId;
        if (status.isEmpty() || serverId.isEmpty())
            co_return;

        Frame frame;
        frame.url = services.store.getString(pref::kUrl).value_or("");
        frame.token = services.store.getProtected(pref::kToken);
        frame.language = services.identity.languageCode();
        try {
            frame.userAgent = co_await services.identity.userAgent();
            frame.deviceId = co_await services.identity.deviceID();
        } catch (...) {
            co_return;  // no identity, no report
        }
        ++counters.statusFailures;
        if (!screen)
            co_return;

        bool ok = false;
        try {
            ok = co_await attempt(services.service.transport(), canceller, frame,
                                  counters.lastStatus, counters.lastServerId);
        } catch (...) {
            ok = false;
        }
        if (ok) {
            counters.statusFailures = 0;
            co_return;
        }
        if (counters.statusFailures >= kMaxAttempts)
            co_return;
        co_await services.delay(kRetryDelayMs);
        if (!screen)
            co_return;
        // A retry sends the newest report, which may have replaced this one meanwhile.
        status = counters.lastStatus;
        serverId = counters.lastServerId;
    }
}

}  // namespace

SendServerStatus::SendServerStatus(AppServices services)
    : m_services(std::move(services)), m_canceller(std::make_shared<RequestCanceller>()) {}

SendServerStatus::~SendServerStatus() = default;

QCoro::Task<void> SendServerStatus::send(QPointer<QObject> screen, QString status,
                                         QString serverId) {
    return report(m_services, m_canceller, std::move(screen), std::move(status),
                  std::move(serverId));
}

void SendServerStatus::cancel() {
    m_canceller->cancel();
}

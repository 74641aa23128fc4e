#include "shell/service_client.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include "shell/client_identity.h"
#include "shell/config_document.h"
#include "shell/filter.h"
#include "shell/preference_store.h"

namespace {
constexpr char kTimedOut[] = "tovrenTimedOut";
constexpr char kCancelled[] = "tovrenCancelled";
constexpr int kMaxRedirects = 5;
}  // namespace

TransportOptions TransportOptions::fromArguments(const QStringList& arguments, QString* error) {
    TransportOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString path;
        if (arguments[i] == QLatin1String("--ca-file") && i + 1 < arguments.size())
            path = arguments[i + 1];
        else if (arguments[i].startsWith(QLatin1String("--ca-file=")))
            path = arguments[i].mid(10);
        if (path.isEmpty())
            continue;
        auto certs = QSslCertificate::fromPath(path, QSsl::Pem);
        if (certs.isEmpty() && error)
            *error = QStringLiteral("no certificate in %1").arg(path);
        options.extraCaCertificates += certs;
    }
    return options;
}

bool ServiceReply::succeeded() const {
    return ok() && configdoc::text(body, "STATUS") == "SUC";
}

std::string ServiceReply::message() const {
    return configdoc::text(body, "MESSAGE");
}

std::string encodeUriComponent(const std::string& text) {
    return QUrl::toPercentEncoding(QString::fromStdString(text), "!~*'()").toStdString();
}

ServiceClient::ServiceClient(ClientIdentity& identity, TransportOptions options)
    : m_identity(identity),
      m_options(std::move(options)),
      m_network(std::make_unique<QNetworkAccessManager>()) {}

ServiceClient::~ServiceClient() = default;

QCoro::Task<ServiceReply> ServiceClient::send(ServiceRequest request) {
    PreferenceStore& store = m_identity.store();
    // Identity, in the frame's order; the user agent fetches the device identifier itself.
    const std::string mainUrl = store.getString(pref::kUrl).value_or("");
    const std::optional<std::string> storedToken = store.getProtected(pref::kToken);
    const std::string version = ClientIdentity::versionText();
    std::string userAgent, deviceId;
    try {
        userAgent = co_await m_identity.userAgent();
        deviceId = co_await m_identity.deviceID();
    } catch (const std::exception& e) {
        throw IdentityUnavailable(e.what());
    }

    QNetworkRequest req(QUrl(QString::fromStdString(mainUrl + request.path)));
    auto header = [&req](const char* name, const std::string& value) {
        req.setRawHeader(name, QByteArray::fromStdString(value));
    };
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
    for (const auto& [name, value] : request.extraHeaders)
        req.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));

    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(kMaxRedirects);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!m_options.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_options.extraCaCertificates);
        req.setSslConfiguration(tls);
    }

    QNetworkReply* reply;
    if (request.post) {
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto& [name, value] : request.form) {
            QHttpPart part;
            part.setHeader(
                QNetworkRequest::ContentDispositionHeader,
                QStringLiteral("form-data; name=\"%1\"").arg(QString::fromStdString(name)));
            part.setBody(QByteArray::fromStdString(Filter::encrypt(value, deviceId)));
            multipart->append(part);
        }
        reply = m_network->post(req, multipart);
        multipart->setParent(reply);
    } else {
        reply = m_network->get(req);
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply, [](QNetworkReply* r) { r->deleteLater(); });

    // The connect time-out runs from the start of each connection attempt until the request is on
    // its way; a tag tells it apart from a cancel.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(m_options.connectTimeout);
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, timer,
                     qOverload<>(&QTimer::start));
    QObject::connect(reply, &QNetworkReply::requestSent, timer, &QTimer::stop);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        reply->setProperty(kTimedOut, true);
        reply->abort();
    });
    if (request.canceller) {
        QObject::connect(request.canceller.get(), &RequestCanceller::cancelRequested, reply,
                         [reply] {
                             reply->setProperty(kCancelled, true);
                             reply->abort();
                         });
        if (request.canceller->isCancelled()) {
            reply->setProperty(kCancelled, true);
            reply->abort();
        }
    }

    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));

    ServiceReply result;
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->errorString().toStdString();
    if (reply->property(kCancelled).toBool()) {
        result.outcome = ServiceReply::Outcome::Cancelled;
        co_return result;
    }
    if (reply->property(kTimedOut).toBool()) {
        result.outcome = ServiceReply::Outcome::Timeout;
        co_return result;
    }
    const auto error = reply->error();
    const bool redirectFailed = error == QNetworkReply::TooManyRedirectsError ||
                                error == QNetworkReply::InsecureRedirectError;
    if (!redirectFailed && result.httpStatus != 0 &&
        (result.httpStatus < 200 || result.httpStatus > 299)) {
        result.outcome = ServiceReply::Outcome::BadStatus;
        co_return result;
    }
    if (error != QNetworkReply::NoError) {
        result.outcome = ServiceReply::Outcome::Transport;
        co_return result;
    }
    const QByteArray raw = reply->readAll();
    std::string decoded = Filter::decrypt(std::string_view(raw.constData(), raw.size()), deviceId);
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

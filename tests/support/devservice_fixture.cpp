/*
 * Runs the development service as a child process and reaches it in two ways: with raw requests
 * for the controls and reports, and through a complete client with its own store and identity.
 * Start the process first, since its first output line gives the base address that the other
 * helpers need. Both ways trust the test CA and turn asynchronous network work into blocking calls
 * by running an event loop, so other events are handled during a request.
 */
#include "devservice_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>
#include <QUuid>

namespace {

// Waits for the client's coroutine, passing on what it throws (QCoro::waitFor alone would wait
// forever for a task that throws).
ServiceReply waitForReply(QCoro::Task<ServiceReply> task) {
    using Outcome = std::pair<std::optional<ServiceReply>, std::exception_ptr>;
    // Turns an exception into an ordinary result, so the wait ends either way. The lambda captures
    // nothing and takes the task as a parameter, which keeps the task in the coroutine frame after
    // the lambda object is gone.
    auto guarded = [](QCoro::Task<ServiceReply> inner) -> QCoro::Task<Outcome> {
        try {
            co_return Outcome{co_await std::move(inner), nullptr};
        } catch (...) {
            co_return Outcome{std::nullopt, std::current_exception()};
        }
    };
    auto [reply, error] = QCoro::waitFor(guarded(std::move(task)));
    if (error)
        std::rethrow_exception(error);
    // Without an exception the first half of the pair is set, so the dereference is valid here.
    return std::move(*reply);
}

}  // namespace

QString DevServiceProcess::program() {
    return qEnvironmentVariable("TOVREN_BINARY_DIR") + QStringLiteral("/bin/tovren-devservice");
}

bool DevServiceProcess::start(const Setup& setup) {
    // Port 0 asks for a free port, so the address is known only from the line read below.
    QStringList args = {QStringLiteral("--port"),         QStringLiteral("0"),
                        QStringLiteral("--cert"),         m_tls.certFile(),
                        QStringLiteral("--key"),          m_tls.keyFile(),
                        QStringLiteral("--exit-servers"), QString::number(setup.exitServers)};
    if (setup.controls)
        args << QStringLiteral("--test-controls");
    args << setup.extraArguments;
    // Kept apart so that messages on standard error cannot be taken for the address line and
    // remain available for the error text.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(program(), args);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1").arg(program());
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    // Waits for a complete line, not just some bytes, because the address may arrive in pieces.
    // The line is tested before the process state, so one already received counts even if the
    // process has ended.
    while (!m_process.canReadLine() && timer.elapsed() < 30000) {
        if (m_process.state() == QProcess::NotRunning)
            break;
        m_process.waitForReadyRead(200);
    }
    if (!m_process.canReadLine()) {
        m_error = QStringLiteral("no base address; stderr: %1")
                      .arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
        return false;
    }
    m_baseUrl = QString::fromUtf8(m_process.readLine()).trimmed();
    return true;
}

// Does nothing when the process never started or has already ended, so a test may call it before
// the destructor does. A process that ignores the polite request for 10 seconds is killed.
void DevServiceProcess::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

RawReply httpRequest(const TestTls& tls, const QByteArray& method, const QString& url,
                     const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body,
                     const QByteArray& contentType) {
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(url)};
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificate(tls.ca());
    request.setSslConfiguration(ssl);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // A reply that has already finished would not signal again, and the loop would then run until
    // the 30-second timer.
    if (!reply->isFinished())
        loop.exec();
    RawReply r;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An HTTP error is still an answer: 404 gives false here although Qt reports an error for it.
    // A refused connection leaves status 0 with an error and gives true, as does a reply
    // unfinished after 30 seconds.
    r.transportError =
        !reply->isFinished() || (r.status == 0 && reply->error() != QNetworkReply::NoError);
    r.body = reply->readAll();
    r.headers = reply->rawHeaderPairs();
    // Comes after the reads, because abort() closes the reply. It also ends a request that ran out
    // of time.
    reply->abort();
    delete reply;
    return r;
}

nlohmann::ordered_json control(const TestTls& tls, const QString& baseUrl, const QString& path,
                               const nlohmann::ordered_json& body) {
    // baseUrl has to end with a slash, since "control/" is appended directly.
    const RawReply r = httpRequest(tls, "POST", baseUrl + QStringLiteral("control/") + path, {},
                                   QByteArray::fromStdString(body.dump()), "application/json");
    // With exceptions off, an empty or malformed body gives a discarded value, which becomes null
    // below. The HTTP status is not looked at, so a JSON error answer is returned like any other.
    auto j = nlohmann::ordered_json::parse(r.body.constData(), r.body.constData() + r.body.size(),
                                           nullptr, false);
    return j.is_discarded() ? nlohmann::ordered_json() : j;
}

nlohmann::ordered_json controlGet(const TestTls& tls, const QString& baseUrl, const QString& path) {
    const RawReply r = httpRequest(tls, "GET", baseUrl + QStringLiteral("control/") + path);
    auto j = nlohmann::ordered_json::parse(r.body.constData(), r.body.constData() + r.body.size(),
                                           nullptr, false);
    return j.is_discarded() ? nlohmann::ordered_json() : j;
}

QStringList uiStatusReports(const TestTls& tls, const QString& baseUrl) {
    QStringList out;
    const auto answer = controlGet(tls, baseUrl, "reports");
    for (const auto& r : answer["reports"]) {
        QString status, id;
        // Each header is a name and value pair, and names must match in exact upper case. Status
        // "UP" with id "7" gives "UP 7"; without an id the entry ends in a space.
        for (const auto& h : r["headers"]) {
            const std::string name = h[0].get<std::string>();
            if (name == "SERVERSTATUS")
                status = QString::fromStdString(h[1].get<std::string>());
            if (name == "SERVERID")
                id = QString::fromStdString(h[1].get<std::string>());
        }
        if (!status.isEmpty())
            out << status + " " + id;
    }
    return out;
}

// An empty deviceId is replaced by a random upper-case UUID, so rigs count as separate
// installations by default. The parameter may be moved from, so m_source is built from the member,
// which is declared and thus initialised earlier.
ClientRig::ClientRig(const TestTls& tls, const QString& mainUrl, std::string deviceId,
                     std::string locale)
    : m_deviceId(deviceId.empty()
                     ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()
                     : std::move(deviceId)),
      m_dir(std::make_unique<QTemporaryDir>()),
      m_store(std::make_unique<PreferenceStore>(m_dir->path())),
      m_source(std::make_unique<FixedDeviceId>(m_deviceId)) {
    DeviceInfo device{"Debian GNU/Linux", "12", "", "tester", "testhost", ""};
    m_identity = std::make_unique<ClientIdentity>(
        *m_store, *m_source, device, [locale] { return locale; }, [locale] { return locale; });
    TransportOptions options;
    options.extraCaCertificates = {tls.ca()};
    m_client = std::make_unique<ServiceClient>(*m_identity, options);
    // The address goes into the store rather than the client's options, and is in place before the
    // first request.
    m_store->setString("URL", mainUrl.toStdString());
}

// get(), post() and document() all go through here; it blocks until the reply arrives and rethrows
// what the client threw.
ServiceReply ClientRig::send(ServiceRequest request) {
    return waitForReply(m_client->send(std::move(request)));
}

ServiceReply ClientRig::get(const std::string& path, TokenMode token) {
    ServiceRequest r;
    r.path = path;
    r.token = token;
    return send(std::move(r));
}

ServiceReply ClientRig::post(const std::string& path,
                             std::vector<std::pair<std::string, std::string>> form,
                             TokenMode token) {
    ServiceRequest r;
    r.path = path;
    r.post = true;
    r.form = std::move(form);
    r.token = token;
    return send(std::move(r));
}

// A reply that is not ok gives nullopt, but an exception from send() still reaches the caller.
std::optional<nlohmann::ordered_json> ClientRig::document(std::optional<std::string> lang) {
    ServiceRequest r;
    r.path = "api";
    r.language = std::move(lang);
    ServiceReply reply = send(std::move(r));
    if (!reply.ok())
        return std::nullopt;
    return reply.body;
}

// The process id separates test programs running at the same time and the counter separates calls:
// in process 4321, "user" gives "user4321_1", then "user4321_2".
QString uniqueName(const QString& prefix) {
    static int counter = 0;
    return prefix + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('_') +
           QString::number(++counter);
}

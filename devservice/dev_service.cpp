/*
 * Joins the parts of the service and brings them up in a fixed order: state folder, database,
 * document patch, exit servers, routes, TLS and finally the listening socket. start() gives up at
 * the first step that fails and describes it in the error text. The base addresses are filled in
 * last, because the port is certain only once the server listens.
 */
#include "dev_service.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

// The document builder keeps a reference to m_settings, so values assigned in the body, and the
// addresses start() sets later, still reach it.
DevService::DevService(Options options)
    : m_options(std::move(options)),
      m_documents(m_settings, m_catalog),
      m_exits(m_options.v2ray),
      m_context{m_settings, m_accounts, m_catalog, m_documents, m_reports, m_outbox},
      m_serviceApi(m_context),
      m_accountApi(m_context),
      m_webPages(m_context),
      m_server(m_faults, m_options.verbose) {
    m_settings.socksPort = m_options.socksPort;
    m_settings.testHours = m_options.testHours;
    m_settings.flagsDir = m_options.flagsDir;
}

// Ends the child processes while all other members still exist; the second stop() in the
// destructor of m_exits then finds nothing to do.
DevService::~DevService() {
    m_exits.stop();
}

bool DevService::loadDocumentPatch(QString* error) {
    if (m_options.documentFile.isEmpty())
        return true;
    QFile f(m_options.documentFile);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(m_options.documentFile);
        return false;
    }
    const QByteArray text = f.readAll();
    // With exceptions switched off, bad JSON comes back as a discarded value. An object is
    // required because a merge patch of another type would replace the whole document.
    auto doc = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size(),
                                             nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        *error = QStringLiteral("%1 does not hold a JSON object").arg(m_options.documentFile);
        return false;
    }
    m_documents.setBasePatch(std::move(doc));
    return true;
}

bool DevService::setUpTls(QString* error) {
    const auto certs = QSslCertificate::fromPath(m_options.certFile, QSsl::Pem);
    QFile keyFile(m_options.keyFile);
    if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the certificate or the key");
        return false;
    }
    const QByteArray pem = keyFile.readAll();
    // QSslKey must be told the algorithm, so RSA is tried first and EC second. No passphrase is
    // passed, which is why an encrypted key stays null.
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        *error = QStringLiteral("the key is not an unencrypted RSA or EC key in PEM form");
        return false;
    }
    m_server.sslSetup(certs.first(), key);
    return true;
}

bool DevService::start(QString* error) {
    QString stateDir = m_options.stateDir;
    if (stateDir.isEmpty()) {
        // The temporary folder is removed together with m_tempState, so without a state folder the
        // accounts last only as long as this object.
        m_tempState = std::make_unique<QTemporaryDir>();
        if (!m_tempState->isValid()) {
            *error = QStringLiteral("cannot create a temporary folder");
            return false;
        }
        stateDir = m_tempState->path();
    } else if (!QDir().mkpath(stateDir)) {
        *error = QStringLiteral("cannot create %1").arg(stateDir);
        return false;
    }
    QString dbError;
    if (!m_accounts.open(QDir(stateDir).filePath(QStringLiteral("devservice.sqlite")), &dbError)) {
        *error = QStringLiteral("database: %1").arg(dbError);
        return false;
    }
    if (!loadDocumentPatch(error))
        return false;
    if (!m_exits.start(m_options.exitServers, error))
        return false;
    // The builder takes its own copy of the list, so this has to follow a successful start of the
    // exit servers.
    m_documents.setExitServers(m_exits.servers());

    m_serviceApi.registerRoutes(m_server);
    m_accountApi.registerRoutes(m_server);
    m_webPages.registerRoutes(m_server);
    if (m_options.testControls) {
        m_controlApi = std::make_unique<ControlApi>(m_context, m_faults, m_exits.servers());
        m_controlApi->registerRoutes(m_server);
    }
    // sslSetup() affects the next listen() call, so TLS must be in place before the server
    // listens.
    if (!m_options.plain && !setUpTls(error))
        return false;
    // With port 0 the system picks one, and listen() returns the real number for use in the
    // addresses below. A return value of 0 means failure.
    const quint16 port = m_server.listen(QHostAddress::LocalHost, m_options.port);
    if (port == 0) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(m_options.port);
        return false;
    }
    m_settings.baseUrl =
        QStringLiteral("%1://127.0.0.1:%2/")
            .arg(m_options.plain ? QStringLiteral("http") : QStringLiteral("https"))
            .arg(port);
    m_settings.webBase = m_settings.baseUrl + QStringLiteral("web/");
    return true;
}

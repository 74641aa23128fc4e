#pragma once

// The account screens against a running development service: the service (with its account
// database in a folder the test can read), and one client installation that has already fetched
// its document, as bootstrap leaves it.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <optional>

#include "account/account_screens.h"
#include "app_fixture.h"
#include "devservice_fixture.h"
#include "run_task.h"
#include "shell/config_document.h"
#include "test_tls.h"

class AccountRig {
public:
    AccountRig() = default;

    // Starts the service; false with `error` set when it cannot.
    bool start(QString* error) {
        m_service = std::make_unique<DevServiceProcess>(m_tls);
        const DevServiceProcess::Setup setup{
            .exitServers = 0, .controls = true, .extraArguments = {"--state", m_state.path()}};
        if (!m_service->start(setup)) {
            *error = m_service->error();
            return false;
        }
        return true;
    }

    // A fresh installation with the stored main URL and document, and the account screens.
    // `serviceLimit` bounds each service request (the program's own limit unless given).
    bool newClient(std::optional<std::chrono::milliseconds> serviceLimit = std::nullopt) {
        m_app.reset();
        AppFixture::Options options;
        options.caCertificates = {m_tls.ca()};
        if (serviceLimit)
            options.transport.serviceLimits.total = *serviceLimit;
        m_app = std::make_unique<AppFixture>(options);
        registerAccountScreens(m_app->services());
        for (const char* other : {"SelectLogin", "Home"})
            m_app->navigator.registerScreen(other, QUrl("qrc:/none.qml"),
                                            [](const QVariantMap&) { return new QObject; });
        m_app->store->setString(pref::kUrl, base().toStdString());
        ServiceRequest request;
        request.path = "api";
        const ServiceReply reply = runTask(m_app->service->send(request), 20000);
        if (!reply.ok())
            return false;
        configdoc::write(*m_app->store, reply.text);
        return true;
    }

    QString base() const { return m_service->baseUrl(); }
    AppFixture& app() { return *m_app; }
    const TestTls& tls() const { return m_tls; }

    // A scenario control under control/; true when the service took it.
    bool control(const QString& path, const nlohmann::ordered_json& body) {
        return ::control(m_tls, base(), path, body).value("ok", false);
    }
    nlohmann::ordered_json controlGet(const QString& path) {
        return ::controlGet(m_tls, base(), path);
    }
    nlohmann::ordered_json faults() { return controlGet("state")["faults"]; }

    // A column of an account as the service stored it.
    QString accountColumn(const QString& username, const QString& column) {
        QString value;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "account-rig");
            db.setDatabaseName(m_state.filePath("devservice.sqlite"));
            db.setConnectOptions("QSQLITE_OPEN_READONLY");
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare("SELECT " + column + " FROM accounts WHERE username = ?");
                q.addBindValue(username);
                if (q.exec() && q.next())
                    value = q.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase("account-rig");
        return value;
    }

    // What the service answers a sign-in with a wrong password, in the client's language.
    QString refusalText(const std::string& path,
                        std::vector<std::pair<std::string, std::string>> form) {
        ClientRig rig(m_tls, base(), "RIG-DEVICE-0001");
        const ServiceReply reply = rig.post(path, std::move(form), TokenMode::Empty);
        return QString::fromStdString(reply.message());
    }

private:
    TestTls m_tls;
    QTemporaryDir m_state;
    std::unique_ptr<DevServiceProcess> m_service;
    std::unique_ptr<AppFixture> m_app;
};

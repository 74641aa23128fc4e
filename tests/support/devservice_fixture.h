#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "shell/client_identity.h"
#include "shell/preference_store.h"
#include "shell/service_client.h"
#include "test_tls.h"

// Starts tovren-devservice from the build tree on 127.0.0.1 with a throwaway certificate and
// stops it at the end of the test.
class DevServiceProcess {
public:
    struct Setup {
        int exitServers = 0;
        bool controls = true;
        QStringList extraArguments;
    };

    explicit DevServiceProcess(const TestTls& tls) : m_tls(tls) {}
    ~DevServiceProcess() { stop(); }

    // True once the service printed its base address; `error()` says why not.
    bool start(const Setup& setup);
    void stop();
    QString error() const { return m_error; }
    QString baseUrl() const { return m_baseUrl; }
    QProcess& process() { return m_process; }
    static QString program();

private:
    const TestTls& m_tls;
    QProcess m_process;
    QString m_baseUrl;
    QString m_error;
};

struct RawReply {
    int status = 0;
    bool transportError = false;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

// Plain requests outside the client's frame (bootstrap, web pages, the host's report, the
// scenario controls), trusting the test CA. Waits up to 30 seconds.
RawReply httpRequest(const TestTls& tls, const QByteArray& method, const QString& url,
                     const QList<QPair<QByteArray, QByteArray>>& headers = {},
                     const QByteArray& body = {}, const QByteArray& contentType = {});

// POSTs a JSON control request and returns the JSON answer (null on failure).
nlohmann::ordered_json control(const TestTls& tls, const QString& baseUrl, const QString& path,
                               const nlohmann::ordered_json& body);
nlohmann::ordered_json controlGet(const TestTls& tls, const QString& baseUrl, const QString& path);

// The status reports of the UI module the service recorded, oldest first, as "STATUS id" (the
// host's periodic reports carry no SERVERSTATUS and are left out).
QStringList uiStatusReports(const TestTls& tls, const QString& baseUrl);

class FixedDeviceId : public DeviceIdSource {
public:
    explicit FixedDeviceId(std::string id) : m_id(std::move(id)) {}
    QCoro::Task<std::string> hostDeviceId() override { co_return m_id; }

private:
    std::string m_id;
};

// One client installation: its own preference store and device identifier, and the client's own
// request frame pointed at the service.
class ClientRig {
public:
    ClientRig(const TestTls& tls, const QString& mainUrl, std::string deviceId = {},
              std::string locale = "en_US");

    ServiceReply send(ServiceRequest request);
    ServiceReply get(const std::string& path, TokenMode token = TokenMode::Stored);
    ServiceReply post(const std::string& path,
                      std::vector<std::pair<std::string, std::string>> form,
                      TokenMode token = TokenMode::Stored);
    // The configuration document as the client receives it (nullopt when the reply fails).
    std::optional<nlohmann::ordered_json> document(std::optional<std::string> lang = {});

    void setToken(const std::string& token) { m_store->setProtected("TOKEN", token); }
    void clearToken() { m_store->remove("TOKEN"); }
    const std::string& deviceId() const { return m_deviceId; }
    PreferenceStore& store() { return *m_store; }

private:
    std::string m_deviceId;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PreferenceStore> m_store;
    std::unique_ptr<FixedDeviceId> m_source;
    std::unique_ptr<ClientIdentity> m_identity;
    std::unique_ptr<ServiceClient> m_client;
};

// A fresh user name for each call, so that tests do not depend on each other.
QString uniqueName(const QString& prefix);

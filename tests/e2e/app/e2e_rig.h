#pragma once

// The whole product on one machine: the development service over HTTPS with local v2ray exit
// servers, an X server (Xvfb), and the real Tovren program driven through its inspector socket.

#include <QJsonObject>
#include <QList>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "devservice_fixture.h"
#include "test_tls.h"

class E2eRig {
public:
    E2eRig();
    ~E2eRig();

    // Starts Xvfb and the service (with `exitServers` exit servers and the scenario controls).
    bool startWorld(int exitServers, QStringList serviceArguments = {});
    // Starts Tovren on the profile folder (kept between starts of one rig) and connects to its
    // inspector. `bootstrapUrl` defaults to the service's bootstrap address.
    bool startTovren(QString bootstrapUrl = {});
    void stopService() { m_service.stop(); }
    // Starts the service again as startWorld did (at a new address).
    bool restartService();
    // Ends Tovren (SIGTERM, then SIGKILL after 5 s).
    void stopTovren();
    bool tovrenRunning() const { return m_tovren.state() != QProcess::NotRunning; }
    QProcess& tovren() { return m_tovren; }

    // One inspector request; an empty object when the program does not answer within 10 s.
    QJsonObject ask(const QJsonObject& request);
    QString current();
    // Polls until `done` holds or `ms` pass.
    bool waitUntil(const std::function<bool()>& done, int ms);
    bool waitForScreen(const QString& name, int ms = 20000);
    bool waitForItem(const QString& name, int ms = 10000);
    bool click(const QString& name);
    bool type(const QString& name, const QString& text);
    QJsonObject dialog() { return ask({{"cmd", "dialog"}}); }
    // Writes a screenshot to docs' folder when TOVREN_SCREENS_DIR is set.
    void snap(const QString& name);

    // As a user: a first start through the language screen, the slides and a new account, up to
    // the home screen. Empty on success, else what went wrong.
    QString signUpToHome();
    // Whether the home screen shows the connected state.
    bool homeConnected();
    // Taps the power button and waits for the wanted state, acknowledging notices (such as the
    // trial-time notice) on the way.
    bool power(bool wantConnected);
    // A page fetched through the client's SOCKS port (empty on failure): proof that the
    // connection carries traffic.
    QByteArray fetchThroughSocks(quint16 pagePort);
    // The recorded status reports' headers (names in upper case), oldest first.
    QList<QMap<QString, QString>> reports();
    // How many recorded reports say `status`, for `serverId` when one is given.
    int countReports(const QString& status, const QString& serverId = {});
    bool hasReport(const QString& status, const QString& serverId = {}) {
        return countReports(status, serverId) > 0;
    }

    nlohmann::ordered_json control(const QString& path, const nlohmann::ordered_json& body);
    nlohmann::ordered_json controlGet(const QString& path);

    const TestTls& tls() const { return m_tls; }
    QString baseUrl() const { return m_service.baseUrl(); }
    QString profileDir() const { return m_profile.path(); }
    int socksPort() const { return m_socksPort; }
    QString error() const { return m_error; }
    QString tovrenLog() const;

private:
    TestTls m_tls;
    DevServiceProcess m_service{m_tls};
    QTemporaryDir m_profile;
    QTemporaryDir m_work;
    QProcess m_xvfb;
    QProcess m_tovren;
    QLocalSocket m_socket;
    QString m_display;
    int m_socksPort = 0;
    DevServiceProcess::Setup m_serviceSetup;
    QString m_error;
};

// The whole product as a user meets it: the real program under Xvfb against the development
// service over HTTPS, with real v2ray exit servers carrying the traffic.

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include "e2e_rig.h"
#include "loopback.h"

namespace {

// A page fetched through the client's SOCKS port: proof that the connection carries traffic.
QByteArray fetchThroughSocks(int socksPort, quint16 pagePort) {
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", quint16(socksPort)));
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(pagePort)));
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body =
        reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

// The recorded status reports' header values, newest last.
QList<QMap<QString, QString>> reports(E2eRig& rig) {
    QList<QMap<QString, QString>> out;
    const auto answer = rig.controlGet("reports");
    for (const auto& report : answer.value("reports", nlohmann::ordered_json::array())) {
        QMap<QString, QString> headers;
        for (const auto& pair : report.value("headers", nlohmann::ordered_json::array()))
            headers.insert(QString::fromStdString(pair[0].get<std::string>()).toUpper(),
                           QString::fromStdString(pair[1].get<std::string>()));
        out.append(headers);
    }
    return out;
}

bool hasReport(E2eRig& rig, const QString& status, const QString& serverId = {}) {
    for (const auto& headers : reports(rig))
        if (headers.value("SERVERSTATUS") == status &&
            (serverId.isEmpty() || headers.value("SERVERID") == serverId))
            return true;
    return false;
}

}  // namespace

class E2eJourney : public QObject {
    Q_OBJECT

    E2eRig m_rig;

    bool homeConnected() {
        return m_rig.ask({{"cmd", "get"}, {"name", "Home"}, {"property", "connected"}})
            .value("value")
            .toBool();
    }
    // Taps the power button and waits for the wanted state, acknowledging notices (such as the
    // trial-time notice) on the way.
    bool power(bool wantConnected) {
        m_rig.waitUntil(
            [&] {
                if (!m_rig.dialog().value("open").toBool())
                    return true;
                m_rig.ask({{"cmd", "press"}});
                return false;
            },
            5000);
        QTest::qWait(900);  // the card slides away
        // The button ignores taps while an action runs and for 1.5 s after it (the reconnect
        // after a server change is such an action): a tap then would be lost.
        if (!m_rig.waitUntil(
                [&] {
                    return m_rig.ask({{"cmd", "get"}, {"name", "Home"}, {"property", "ready"}})
                        .value("value")
                        .toBool();
                },
                30000))
            return false;
        if (!m_rig.click("powerButtonArea"))
            return false;
        return m_rig.waitUntil(
            [&] {
                if (m_rig.dialog().value("open").toBool())
                    m_rig.ask({{"cmd", "press"}});
                return homeConnected() == wantConnected;
            },
            30000);
    }
    QString pref(const QString& key) {
        return m_rig.ask({{"cmd", "pref"}, {"key", key}}).value("value").toString();
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_rig.startWorld(2), qPrintable(m_rig.error()));
        // One-minute refresh and report cycle, so the host's periodic report comes within a minute.
        m_rig.control("document", {{"MAIN_CONFIG", {{"UPDATEWAIT", "1"}}}});
    }

    // First start -> language -> slides -> sign-up -> home -> connect -> traffic through the exit
    // server -> "ON" and a host report with TRAFFIC -> change server -> disconnect -> "OFF".
    void firstStartToTrafficAndBack() {
        QVERIFY2(m_rig.startTovren(), qPrintable(m_rig.error()));
        QVERIFY2(m_rig.waitForScreen("SelectLang", 30000), qPrintable(m_rig.tovrenLog()));
        QVERIFY(!pref("URL").isEmpty());  // the bootstrap found the service
        m_rig.snap("e2e-select-lang");

        // The first tap can land while the screen still slides in: tap until the chooser shows.
        QVERIFY(m_rig.waitUntil(
            [&] {
                m_rig.click("languageBoxArea");
                return m_rig.waitUntil(
                    [&] { return m_rig.dialog().value("kind").toString() == "chooser"; }, 2000);
            },
            15000));
        QVERIFY(m_rig.ask({{"cmd", "press"}, {"row", 0}}).value("ok").toBool());
        QVERIFY(m_rig.click("continueButton"));

        QVERIFY(m_rig.waitForScreen("MSlider"));
        m_rig.snap("e2e-slides");
        // Through the slides (the last one may lead on by itself once it is reached).
        for (int i = 0; i < 6 && m_rig.current() == "MSlider"; ++i) {
            const bool last =
                m_rig.ask({{"cmd", "find"}, {"name", "doneButton"}}).value("visible").toBool();
            m_rig.ask({{"cmd", "click"}, {"name", last ? "doneButton" : "nextButton"}});
            QTest::qWait(800);
        }
        QVERIFY(m_rig.waitForScreen("SelectLogin"));
        QVERIFY(m_rig.click("signupButton"));
        QVERIFY(m_rig.waitForScreen("Signup"));

        const QString user = "e2e" + QUuid::createUuid().toString(QUuid::Id128).left(10).toLower();
        QVERIFY(m_rig.type("fullNameFieldInput", "End To End"));
        QVERIFY(m_rig.type("userNameFieldInput", user));
        QVERIFY(m_rig.type("passwordFieldInput", "a-good-password"));
        m_rig.snap("e2e-signup");
        QVERIFY(m_rig.click("signupButton"));
        QVERIFY2(m_rig.waitForScreen("Home", 40000),
                 qPrintable(m_rig.current() + " " + QJsonDocument(m_rig.dialog()).toJson() +
                            m_rig.tovrenLog().right(2000)));
        m_rig.snap("e2e-home");

        // Connect: the chosen exit server carries a request to a local page.
        QVERIFY2(power(true), qPrintable(QJsonDocument(m_rig.dialog()).toJson() +
                                         m_rig.tovrenLog().right(3000)));
        loopback::PageServer page("through the tunnel");
        QByteArray body;
        QVERIFY(m_rig.waitUntil(
            [&] {
                body = fetchThroughSocks(m_rig.socksPort(), page.port());
                return !body.isEmpty();
            },
            20000));
        QCOMPARE(body, QByteArray("through the tunnel"));
        QVERIFY(m_rig.waitUntil([&] { return hasReport(m_rig, "ON"); }, 20000));
        m_rig.snap("e2e-home-connected");

        // The host's own report follows within its cycle and carries the traffic counter.
        QVERIFY(m_rig.waitUntil(
            [&] {
                for (const auto& headers : reports(m_rig))
                    if (headers.contains("TRAFFIC"))
                        return true;
                return false;
            },
            100000));

        // Another server while connected: back home and connected again, reported "ON" for it.
        QVERIFY(m_rig.click("serverBarArea"));
        QVERIFY(m_rig.waitForScreen("Server"));
        m_rig.snap("e2e-server-list");
        const auto state = m_rig.controlGet("state");
        QString other;
        // Open each group's card in turn and take the first usable server not used yet.
        for (const char* group : {"TEST", "EUROPE", "ASIA", "AMERICA"}) {
            if (!other.isEmpty())
                break;
            const QString header = QStringLiteral("groupHeader_") + group;
            if (!m_rig.ask({{"cmd", "find"}, {"name", header}}).value("found").toBool())
                continue;
            m_rig.click(header);
            QTest::qWait(800);
            for (const auto& server : state.value("servers", nlohmann::ordered_json::array())) {
                const QString id = QString::fromStdString(server.value("id", std::string()));
                if (server.value("type", std::string()) == "vip" || hasReport(m_rig, "ON", id))
                    continue;
                if (m_rig.ask({{"cmd", "find"}, {"name", "server_" + id}})
                        .value("visible")
                        .toBool()) {
                    other = id;
                    break;
                }
            }
        }
        QVERIFY2(!other.isEmpty(), "no second server to pick");
        QVERIFY(m_rig.click("server_" + other));
        QVERIFY(m_rig.waitUntil([&] { return m_rig.current().startsWith("Home"); }, 10000));
        QVERIFY(m_rig.waitUntil([&] { return hasReport(m_rig, "ON", other); }, 30000));
        QVERIFY(m_rig.waitUntil([&] { return homeConnected(); }, 30000));
        QVERIFY(m_rig.waitUntil(
            [&] {
                return fetchThroughSocks(m_rig.socksPort(), page.port()) == "through the tunnel";
            },
            20000));

        // Disconnect.
        QVERIFY(power(false));
        if (!m_rig.waitUntil([&] { return hasReport(m_rig, "OFF"); }, 20000)) {
            // What the service did receive, and the program's own account of the stop.
            for (const auto& headers : reports(m_rig))
                qWarning() << "report" << headers;
            qWarning().noquote() << m_rig.tovrenLog().right(6000);
            qWarning() << "stack" << m_rig.ask({{"cmd", "stack"}});
            for (const char* property : {"connected", "screenState"})
                qWarning() << property
                           << m_rig.ask({{"cmd", "get"}, {"name", "Home"}, {"property", property}});
            QFAIL("no OFF report after the disconnect");
        }
    }

    // The service says the account is inactive: the host stops the cores.
    void inactiveAnswerStopsTheCores() {
        QVERIFY(m_rig.tovrenRunning());
        QTest::qWait(2000);  // taps on the power button within 1.5 s of the last one are ignored
        QVERIFY2(power(true), qPrintable(QJsonDocument(m_rig.dialog()).toJson()));
        m_rig.control("serverstatus", {{"answer", "inactive"}});
        QVERIFY(m_rig.waitUntil(
            [&] { return loopback::childPids(m_rig.tovren().processId()).isEmpty(); }, 100000));
        m_rig.control("serverstatus", {{"answer", "auto"}});
    }

    // The service is gone at start: a signed-in user still reaches home on the stored document.
    void serviceDownAtStartUsesTheStoredDocument() {
        m_rig.stopTovren();
        const QString stopped = m_rig.baseUrl();
        m_rig.stopService();
        QVERIFY(m_rig.startTovren(stopped + "index/url"));
        QVERIFY2(m_rig.waitForScreen("Home", 40000), qPrintable(m_rig.tovrenLog().right(2000)));
        m_rig.snap("e2e-home-offline");
    }

    // Sign-out through the menu's exit ends the program; the next start, with the service back,
    // is a first start: the language screen.
    void exitThroughTheMenuForgetsEverything() {
        QVERIFY(m_rig.click("menuButton"));
        QVERIFY(m_rig.waitForScreen("Menu"));
        m_rig.snap("e2e-menu");
        QVERIFY(m_rig.click("entry_Exit"));
        QVERIFY2(m_rig.click("exitConfirm"),
                 qPrintable(
                     QJsonDocument(m_rig.ask({{"cmd", "find"}, {"name", "entry_Exit"}})).toJson()));
        QVERIFY(m_rig.waitUntil([&] { return !m_rig.tovrenRunning(); }, 10000));
        QVERIFY2(m_rig.restartService(), qPrintable(m_rig.error()));
        QVERIFY(m_rig.startTovren());
        QVERIFY2(m_rig.waitForScreen("SelectLang", 30000),
                 qPrintable(m_rig.current() + "\n" + m_rig.tovrenLog().right(2000)));
        QVERIFY(!m_rig.ask({{"cmd", "pref"}, {"key", "SELECTEDLANG"}}).value("present").toBool());
        QCOMPARE(m_rig.ask({{"cmd", "pref"}, {"key", "URL"}}).value("value").toString(),
                 m_rig.baseUrl());
    }
};

QTEST_MAIN(E2eJourney)
#include "tst_e2e_journey.moc"

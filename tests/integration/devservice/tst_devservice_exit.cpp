// The exit servers of the development service carry real traffic: v2ray started as a client
// with a document's own server configuration fetches a page from a local HTTP server through
// them. Everything stays on 127.0.0.1.

#include <signal.h>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "devservice_fixture.h"
#include "loopback.h"

using Json = nlohmann::ordered_json;

namespace {

using loopback::accepts;
using loopback::freePort;

constexpr char kPage[] = "hello through the exit server";

struct PageServer : loopback::PageServer {
    PageServer() : loopback::PageServer(kPage) {}
};

// True when the process is gone or only a zombie is left of it.
bool processEnded(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

}  // namespace

class DevServiceExitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void documentServerCarriesARequest_data();
    void documentServerCarriesARequest();
    void exitServerRefusesAnUnknownUser();
    void exitServersEndWithTheService();
    void exitServerThatCannotStartStopsTheService();

private:
    Json serverConfig(const char* id);
    // Runs v2ray with the configuration and curl through its SOCKS port; the curl output.
    QByteArray fetchThrough(Json config, PageServer& page, int* curlExit, int maxSeconds = 15);

    TestTls m_tls;
    std::unique_ptr<DevServiceProcess> m_service;
    std::unique_ptr<QProcess> m_client;
};

void DevServiceExitTest::initTestCase() {
    QVERIFY2(m_tls.ok(), qPrintable(m_tls.error()));
    m_service = std::make_unique<DevServiceProcess>(m_tls);
    QVERIFY2(m_service->start({.exitServers = 2, .controls = true, .extraArguments = {}}),
             qPrintable(m_service->error()));
}

void DevServiceExitTest::cleanup() {
    if (m_client && m_client->state() != QProcess::NotRunning) {
        m_client->kill();
        m_client->waitForFinished(5000);
    }
    m_client.reset();
}

Json DevServiceExitTest::serverConfig(const char* id) {
    ClientRig rig(m_tls, m_service->baseUrl());
    const auto doc = rig.document();
    if (!doc)
        return {};
    for (const Json& s : (*doc)["SERVERS"]) {
        if (s["id"] != id)
            continue;
        const QByteArray raw =
            QByteArray::fromBase64(QByteArray::fromStdString(s["config"].get<std::string>()));
        return Json::parse(raw.toStdString(), nullptr, false);
    }
    return {};
}

QByteArray DevServiceExitTest::fetchThrough(Json config, PageServer& page, int* curlExit,
                                            int maxSeconds) {
    const quint16 socks = freePort();
    config["inbounds"][0]["port"] = socks;
    m_client = std::make_unique<QProcess>();
    m_client->setProcessChannelMode(QProcess::MergedChannels);
    m_client->start(QStringLiteral("v2ray"), {QStringLiteral("-config"), QStringLiteral("stdin:")});
    if (!m_client->waitForStarted(5000))
        return {};
    m_client->write(QByteArray::fromStdString(config.dump()));
    m_client->closeWriteChannel();
    for (int i = 0; i < 50 && !accepts(socks); ++i)
        QTest::qWait(100);

    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("--max-time"), QString::number(maxSeconds),
                QStringLiteral("--socks5-hostname"), QStringLiteral("127.0.0.1:%1").arg(socks),
                QStringLiteral("http://127.0.0.1:%1/probe").arg(page.port())});
    // The page server lives on this thread's event loop, so wait by spinning it.
    for (int i = 0; i < 200 && curl.state() != QProcess::NotRunning; ++i)
        QTest::qWait(100);
    *curlExit = curl.state() == QProcess::NotRunning ? curl.exitCode() : -1;
    return curl.readAllStandardOutput();
}

void DevServiceExitTest::documentServerCarriesARequest_data() {
    QTest::addColumn<QByteArray>("serverId");
    QTest::newRow("server 1, first exit server") << QByteArray("1");
    QTest::newRow("server 2, second exit server") << QByteArray("2");
}

void DevServiceExitTest::documentServerCarriesARequest() {
    QFETCH(QByteArray, serverId);
    const Json config = serverConfig(serverId.constData());
    QVERIFY(config.is_object());
    const quint16 exitPort = config["outbounds"][0]["settings"]["vnext"][0]["port"];
    const Json exits =
        controlGet(m_tls, m_service->baseUrl(), QStringLiteral("state"))["exit_servers"];
    QCOMPARE(exits.size(), size_t(2));
    QCOMPARE(exits[serverId == "1" ? 0 : 1]["port"].get<quint16>(), exitPort);

    PageServer page;
    int curlExit = -1;
    const QByteArray body = fetchThrough(config, page, &curlExit);
    QCOMPARE(curlExit, 0);
    QCOMPARE(body, QByteArray(kPage));
    QCOMPARE(page.served, 1);
}

void DevServiceExitTest::exitServerRefusesAnUnknownUser() {
    Json config = serverConfig("1");
    QVERIFY(config.is_object());
    config["outbounds"][0]["settings"]["vnext"][0]["users"][0]["id"] =
        "11111111-2222-3333-4444-555555555555";
    PageServer page;
    int curlExit = -1;
    // The exit server keeps an unknown user's connection open for a while before it drops it.
    const QByteArray body = fetchThrough(config, page, &curlExit, 3);
    QVERIFY(curlExit != 0);
    QVERIFY(body.isEmpty());
    QCOMPARE(page.served, 0);
}

void DevServiceExitTest::exitServersEndWithTheService() {
    for (const bool killed : {false, true}) {
        DevServiceProcess service(m_tls);
        QVERIFY2(service.start({.exitServers = 1, .controls = true, .extraArguments = {}}),
                 qPrintable(service.error()));
        const Json exits =
            controlGet(m_tls, service.baseUrl(), QStringLiteral("state"))["exit_servers"];
        QCOMPARE(exits.size(), size_t(1));
        const qint64 pid = exits[0]["pid"];
        const quint16 port = exits[0]["port"];
        QVERIFY(accepts(port));
        if (killed) {
            // No chance to clean up: the kernel ends the children with their parent.
            service.process().kill();
        } else {
            service.process().terminate();
        }
        QVERIFY(service.process().waitForFinished(10000));
        if (!killed)
            QCOMPARE(service.process().exitCode(), 0);
        // The leader of a threaded process turns zombie before its last thread has gone, so
        // wait for the port to close as well.
        QTRY_VERIFY_WITH_TIMEOUT(processEnded(pid) && !accepts(port), 10000);
    }
}

void DevServiceExitTest::exitServerThatCannotStartStopsTheService() {
    DevServiceProcess service(m_tls);
    QVERIFY(!service.start(
        {.exitServers = 1,
         .controls = false,
         .extraArguments = {QStringLiteral("--v2ray"), QStringLiteral("/bin/false")}}));
    service.process().waitForFinished(10000);
    QCOMPARE(service.process().state(), QProcess::NotRunning);
    QCOMPARE(service.process().exitCode(), 1);
    QVERIFY(service.error().contains(QStringLiteral("did not come up")));
}

QTEST_GUILESS_MAIN(DevServiceExitTest)
#include "tst_devservice_exit.moc"

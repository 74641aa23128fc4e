#include "e2e_rig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include "loopback.h"

E2eRig::E2eRig() = default;

E2eRig::~E2eRig() {
    stopTovren();
    m_service.stop();
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }
}

bool E2eRig::startWorld(int exitServers, QStringList serviceArguments) {
    if (!m_tls.ok()) {
        m_error = m_tls.error();
        return false;
    }
    for (int n = 150; n < 250 && m_display.isEmpty(); ++n)
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
            !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            m_display = QStringLiteral(":%1").arg(n);
    m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_xvfb.start(QStringLiteral("Xvfb"),
                 {m_display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!m_xvfb.waitForStarted(5000)) {
        m_error = QStringLiteral("Xvfb did not start");
        return false;
    }
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + m_display.mid(1);
    if (!waitUntil([&] { return QFile::exists(socket); }, 10000)) {
        m_error = QStringLiteral("Xvfb did not open its socket");
        return false;
    }
    m_socksPort = loopback::freePort();
    DevServiceProcess::Setup setup;
    setup.exitServers = exitServers;
    setup.controls = true;
    setup.extraArguments =
        QStringList{"--socks-port", QString::number(m_socksPort)} + serviceArguments;
    m_serviceSetup = setup;
    return restartService();
}

bool E2eRig::restartService() {
    m_service.stop();
    if (!m_service.start(m_serviceSetup)) {
        m_error = m_service.error();
        return false;
    }
    return true;
}

bool E2eRig::startTovren(QString bootstrapUrl) {
    if (bootstrapUrl.isEmpty())
        bootstrapUrl = baseUrl() + QStringLiteral("index/url");
    const QString inspector = m_work.filePath(QStringLiteral("inspector.sock"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("TUNDRA_TUN", "off");
    // Its own runtime folder: the single-instance lock lives there, so a Tovren the developer
    // runs, or another test's, does not stop this one.
    env.insert("XDG_RUNTIME_DIR", m_work.path());
    env.remove("WAYLAND_DISPLAY");
    m_tovren.setProcessEnvironment(env);
    m_tovren.setProcessChannelMode(QProcess::MergedChannels);
    m_tovren.setStandardOutputFile(m_work.filePath(QStringLiteral("tovren.log")),
                                   QIODevice::Append);
    m_tovren.start(qEnvironmentVariable("TOVREN_BINARY_DIR") + QStringLiteral("/bin/Tovren"),
                   {"--bootstrap-url", bootstrapUrl, "--ca-file", m_tls.caFile(), "--profile-dir",
                    m_profile.path(), "--inspector", inspector});
    if (!m_tovren.waitForStarted(10000)) {
        m_error = QStringLiteral("Tovren did not start");
        return false;
    }
    const bool connected = waitUntil(
        [&] {
            if (m_socket.state() == QLocalSocket::ConnectedState)
                return true;
            m_socket.abort();
            m_socket.connectToServer(inspector);
            return m_socket.waitForConnected(200);
        },
        20000);
    if (!connected)
        m_error = QStringLiteral("no inspector: ") + tovrenLog().right(2000);
    return connected;
}

void E2eRig::stopTovren() {
    m_socket.abort();
    if (m_tovren.state() == QProcess::NotRunning)
        return;
    m_tovren.terminate();
    if (!m_tovren.waitForFinished(5000)) {
        m_tovren.kill();
        m_tovren.waitForFinished(5000);
    }
}

QString E2eRig::tovrenLog() const {
    QFile file(m_work.filePath(QStringLiteral("tovren.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QJsonObject E2eRig::ask(const QJsonObject& request) {
    if (m_socket.state() != QLocalSocket::ConnectedState)
        return {};
    m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_socket.flush();
    QElapsedTimer timer;
    timer.start();
    while (!m_socket.canReadLine() && timer.elapsed() < 10000) {
        if (!m_socket.waitForReadyRead(100))
            QTest::qWait(10);
    }
    if (!m_socket.canReadLine())
        return {};
    return QJsonDocument::fromJson(m_socket.readLine()).object();
}

QString E2eRig::current() {
    return ask({{"cmd", "stack"}}).value("current").toString();
}

bool E2eRig::waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (done())
            return true;
        QTest::qWait(100);
    }
    return done();
}

bool E2eRig::waitForScreen(const QString& name, int ms) {
    if (!waitUntil([&] { return current() == name; }, ms))
        return false;
    // The new screen slides in; a tap during the transition can land beside its target.
    QTest::qWait(800);
    return true;
}

bool E2eRig::waitForItem(const QString& name, int ms) {
    return waitUntil(
        [&] {
            return ask({{"cmd", "find"}, {"name", name}}).value("visible").toBool();
        },
        ms);
}

bool E2eRig::click(const QString& name) {
    return waitForItem(name) && ask({{"cmd", "click"}, {"name", name}}).value("ok").toBool();
}

bool E2eRig::type(const QString& name, const QString& text) {
    return waitForItem(name) &&
           ask({{"cmd", "type"}, {"name", name}, {"text", text}}).value("ok").toBool();
}

void E2eRig::snap(const QString& name) {
    const QString dir = qEnvironmentVariable("TOVREN_SCREENS_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(600);  // let transitions and slides settle
    ask({{"cmd", "screenshot"}, {"path", QDir(dir).filePath(name + ".png")}});
}

nlohmann::ordered_json E2eRig::control(const QString& path, const nlohmann::ordered_json& body) {
    return ::control(m_tls, baseUrl(), path, body);
}

nlohmann::ordered_json E2eRig::controlGet(const QString& path) {
    return ::controlGet(m_tls, baseUrl(), path);
}

/*
 * Brings up a private X display, the service and the Tovren process, then turns user actions into
 * JSON requests on the inspector socket. startWorld has to succeed first, because startTovren
 * relies on the display it picks and restartService on the setup it stores. Screen and item steps
 * go through ask, and waitUntil repeats them until the program has caught up. What the program did
 * is then judged from outside too: from the reports the service recorded and from pages fetched
 * through the SOCKS port. Failed starts leave their reason in m_error.
 */
#include "e2e_rig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include "loopback.h"

E2eRig::E2eRig() = default;

// Tovren goes first, while its display and service still exist, so that it ends as it would in
// normal use.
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
    // Takes the first number from 150 to 249 with neither a socket nor a lock file, so tests can
    // run beside other X servers. With X150 in use and 151 free, m_display becomes ":151".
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
    // mid(1) drops the colon: ":151" gives /tmp/.X11-unix/X151. A started process is not yet a
    // listening one, and a client launched before the socket exists would find no display.
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + m_display.mid(1);
    if (!waitUntil([&] { return QFile::exists(socket); }, 10000)) {
        m_error = QStringLiteral("Xvfb did not open its socket");
        return false;
    }
    // Chosen here and kept in the stored setup, so the port stays the same when the service is
    // restarted.
    m_socksPort = loopback::freePort();
    DevServiceProcess::Setup setup;
    setup.exitServers = exitServers;
    setup.controls = true;
    setup.extraArguments =
        QStringList{"--socks-port", QString::number(m_socksPort)} + serviceArguments;
    m_serviceSetup = setup;
    return restartService();
}

// Reuses the setup saved by startWorld. The address may change, so callers read baseUrl() again
// afterwards.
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
    // Together with the xcb platform setting, this keeps the window on the rig's Xvfb and off a
    // developer's Wayland session.
    env.remove("WAYLAND_DISPLAY");
    m_tovren.setProcessEnvironment(env);
    m_tovren.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier starts, so tovrenLog() covers every run of this rig;
    // callers cut its tail for messages.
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
            // The inspector's socket appears only some time after the process starts, so early
            // attempts fail. Aborting returns the socket to the unconnected state, which
            // connectToServer needs for another attempt.
            m_socket.abort();
            m_socket.connectToServer(inspector);
            return m_socket.waitForConnected(200);
        },
        20000);
    if (!connected)
        m_error = QStringLiteral("no inspector: ") + tovrenLog().right(2000);
    return connected;
}

// The connection is dropped even if the process has already ended, for example after a test killed
// it, so the next start begins with a fresh socket.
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
    // Requests and answers are one line each. Compact JSON contains no line breaks of its own, so
    // the added one marks the end.
    m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_socket.flush();
    QElapsedTimer timer;
    timer.start();
    while (!m_socket.canReadLine() && timer.elapsed() < 10000) {
        // On a closed connection waitForReadyRead returns at once; the short wait then keeps the
        // loop from spinning until the 10 s are over.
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

// The limit is checked only between polls, so a slow `done` can overrun it. The last call after
// the loop catches a condition that came true during the final wait. qWait keeps this process's
// own events running meanwhile.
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

// An unknown item and a missing answer both read as not visible, so polling simply goes on.
bool E2eRig::waitForItem(const QString& name, int ms) {
    return waitUntil(
        [&] {
            return ask({{"cmd", "find"}, {"name", name}}).value("visible").toBool();
        },
        ms);
}

// True means the inspector accepted the click, not that it had an effect; callers wait for the
// resulting screen or dialog.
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
    // The leading :: selects the free function, which the member of the same name would otherwise
    // hide.
    return ::control(m_tls, baseUrl(), path, body);
}

nlohmann::ordered_json E2eRig::controlGet(const QString& path) {
    return ::controlGet(m_tls, baseUrl(), path);
}

QString E2eRig::signUpToHome() {
    if (!waitForScreen("SelectLang", 30000))
        return "no language screen: " + current() + "\n" + tovrenLog().right(2000);
    if (ask({{"cmd", "pref"}, {"key", "URL"}}).value("value").toString().isEmpty())
        return "the bootstrap did not find the service";
    snap("e2e-select-lang");

    // The first tap can land while the screen still slides in: tap until the chooser shows.
    if (!waitUntil(
            [&] {
                click("languageBoxArea");
                return waitUntil([&] { return dialog().value("kind").toString() == "chooser"; },
                                 2000);
            },
            15000))
        return "the language chooser did not open";
    if (!ask({{"cmd", "press"}, {"row", 0}}).value("ok").toBool() || !click("continueButton"))
        return "no language chosen";

    if (!waitForScreen("MSlider"))
        return "no slides: " + current();
    snap("e2e-slides");
    // Through the slides (the last one may lead on by itself once it is reached).
    for (int i = 0; i < 6 && current() == "MSlider"; ++i) {
        // Asks directly instead of through click(), which would wait up to 10 s for a button that
        // is gone if the slides moved on by themselves. The cap of six rounds ends the loop on a
        // stuck slide.
        const bool last = ask({{"cmd", "find"}, {"name", "doneButton"}}).value("visible").toBool();
        ask({{"cmd", "click"}, {"name", last ? "doneButton" : "nextButton"}});
        QTest::qWait(800);
    }
    if (!waitForScreen("SelectLogin") || !click("signupButton") || !waitForScreen("Signup"))
        return "no sign-up screen: " + current();

    // "e2e" plus ten hex digits, 13 characters, makes a new account name on each call.
    const QString user = "e2e" + QUuid::createUuid().toString(QUuid::Id128).left(10).toLower();
    if (!type("fullNameFieldInput", "End To End") || !type("userNameFieldInput", user) ||
        !type("passwordFieldInput", "a-good-password"))
        return "the sign-up form could not be filled";
    snap("e2e-signup");
    if (!click("signupButton"))
        return "no sign-up button";
    if (!waitForScreen("Home", 40000))
        return current() + " " + QString::fromUtf8(QJsonDocument(dialog()).toJson()) +
               tovrenLog().right(2000);
    return {};
}

bool E2eRig::homeConnected() {
    return ask({{"cmd", "get"}, {"name", "Home"}, {"property", "connected"}})
        .value("value")
        .toBool();
}

// The button is a toggle and is tapped whatever the current state, so call this only when the
// opposite state holds.
bool E2eRig::power(bool wantConnected) {
    waitUntil(
        [&] {
            if (!dialog().value("open").toBool())
                return true;
            // Returns false after pressing so that the next poll checks whether the dialog closed
            // or another one followed.
            ask({{"cmd", "press"}});
            return false;
        },
        5000);
    QTest::qWait(900);  // the card slides away
    // The button ignores taps while an action runs and for 1.5 s after it (the reconnect after a
    // server change is such an action): a tap then would be lost.
    if (!waitUntil(
            [&] {
                return ask({{"cmd", "get"}, {"name", "Home"}, {"property", "ready"}})
                    .value("value")
                    .toBool();
            },
            30000))
        return false;
    if (!click("powerButtonArea"))
        return false;
    return waitUntil(
        [&] {
            // A notice can open while the connection changes, so each poll dismisses it before
            // reading the state.
            if (dialog().value("open").toBool())
                ask({{"cmd", "press"}});
            return homeConnected() == wantConnected;
        },
        30000);
}

QByteArray E2eRig::fetchThroughSocks(quint16 pagePort) {
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, "127.0.0.1", quint16(m_socksPort)));
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(pagePort)));
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the loop if the request never finishes, so a dead tunnel cannot hang the test.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body =
        reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

QList<QMap<QString, QString>> E2eRig::reports() {
    QList<QMap<QString, QString>> out;
    const auto answer = controlGet("reports");
    for (const auto& report : answer.value("reports", nlohmann::ordered_json::array())) {
        QMap<QString, QString> headers;
        // Each header is a [name, value] pair: ["ServerStatus", "ON"] is stored as SERVERSTATUS ->
        // ON. Of names equal in upper case, the last value stays.
        for (const auto& pair : report.value("headers", nlohmann::ordered_json::array()))
            headers.insert(QString::fromStdString(pair[0].get<std::string>()).toUpper(),
                           QString::fromStdString(pair[1].get<std::string>()));
        out.append(headers);
    }
    return out;
}

// Fetches the reports anew on each call, so it can be polled. With OFF for a, OFF for b and ON for
// a, "OFF" alone counts 2 and "OFF" with a counts 1.
int E2eRig::countReports(const QString& status, const QString& serverId) {
    int count = 0;
    for (const auto& headers : reports())
        if (headers.value("SERVERSTATUS") == status &&
            (serverId.isEmpty() || headers.value("SERVERID") == serverId))
            ++count;
    return count;
}

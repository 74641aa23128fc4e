#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "bridge_contract.h"

// A Start map for an Xray core with the Base64 configuration given: every other value is "x"
// but those the core and the tunnel read.
inline QJsonObject xrayStartArguments(const QByteArray& base64Config, quint16 socksPort,
                                      const QString& dns = QStringLiteral("x")) {
    QJsonObject map;
    for (const bridge::StartField& field : bridge::kStartFields)
        map.insert(QString::fromUtf8(field.key.data(), qsizetype(field.key.size())), "x");
    map["SERVERCORE"] = "xray";
    map["SERVERCONFIG"] = QString::fromLatin1(base64Config);
    map["SERVERNAME"] = "Probe exit";
    map["SOCKSPORT"] = QString::number(socksPort);
    map["APPNAME"] = "Tovren";
    map["APPURL"] = "https://127.0.0.1:1/";
    map["UPDATEWAIT"] = 5;
    map["DNS"] = dns;
    return map;
}

// A program folder laid out as installed (Tovren, data/app.so, data/viewhost_assets), with the
// probe module as the UI module, and a private runtime folder so that the single-instance
// guard of one test does not meet another's.
class HostRoot {
public:
    enum class Module { Probe, Missing, NotALibrary };

    explicit HostRoot(Module module = Module::Probe) {
        const QDir root(m_root.path());
        const QFileInfo exe(QStringLiteral(TOVREN_EXECUTABLE));
        QVERIFY(QFile::copy(exe.absoluteFilePath(), root.filePath("Tovren")));
        // Libraries that live beside the program go with it, and the programs libtundra runs
        // from its own folder (the process keeper, the tunnel).
        for (const QFileInfo& lib : exe.dir().entryInfoList(
                 {"*.so", "*.so.*", "tundra-keeper", "tundra-tun"}, QDir::Files))
            QFile::copy(lib.absoluteFilePath(), root.filePath(lib.fileName()));
        QVERIFY(root.mkpath("data"));
        QVERIFY(QFile::link(exe.dir().filePath("data/viewhost_assets"),
                            root.filePath("data/viewhost_assets")));
        const QString app = root.filePath("data/app.so");
        if (module == Module::Probe) {
            QVERIFY(QFile::copy(QStringLiteral(PROBE_MODULE), app));
        } else if (module == Module::NotALibrary) {
            QFile file(app);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("this is not a shared library\n");
        }
        QVERIFY(m_server.listen(QDir(m_sockets.path()).filePath("probe")));
    }

    QString programPath() const { return QDir(m_root.path()).filePath("Tovren"); }
    QString programFolder() const { return m_root.path(); }
    // The program's $XDG_RUNTIME_DIR: its private folder (lock, socket, core log) is Tovren/ there.
    QString runtimePath() const { return m_temp.path(); }

    // Starts a copy of the program; `env` is added to the environment. `launcher` (a command
    // that runs the program it is given, such as `ip netns exec NAME`) goes before the program.
    std::unique_ptr<QProcess> start(const QStringList& arguments = {}, const QStringList& env = {},
                                    const QStringList& launcher = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_temp.path());
        environment.insert("TOVREN_PROBE_SERVER", m_server.fullServerName());
        if (!environment.contains("QT_QPA_PLATFORM"))
            environment.insert("QT_QPA_PLATFORM", "offscreen");
        for (const QString& pair : env)
            environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
        process->setProcessEnvironment(environment);
        // Started from another folder than its own: it must still find its module and assets.
        process->setWorkingDirectory(QDir::rootPath());
        if (launcher.isEmpty())
            process->start(programPath(), arguments);
        else
            process->start(launcher.first(),
                           launcher.mid(1) + QStringList{programPath()} + arguments);
        process->waitForStarted();
        return process;
    }

    // The next probe that connects.
    bool acceptProbe(int timeoutMs = 15000) {
        if (!m_server.hasPendingConnections() && !m_server.waitForNewConnection(timeoutMs))
            return false;
        m_probe.reset(m_server.nextPendingConnection());
        m_events.clear();
        return true;
    }
    bool anotherProbeConnects(int timeoutMs) {
        return m_server.hasPendingConnections() || m_server.waitForNewConnection(timeoutMs);
    }

    // Waits for an event of the probe that `match` accepts, takes it out of the list and returns
    // it (empty on time-out). Other events stay for later waits, whatever their order.
    QJsonObject waitEvent(const std::function<bool(const QJsonObject&)>& match,
                          int timeoutMs = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (true) {
            for (qsizetype i = 0; i < m_events.size(); ++i) {
                if (match(m_events[i])) {
                    QJsonObject found = m_events[i];
                    m_events.remove(i);
                    return found;
                }
            }
            if (!m_probe || clock.elapsed() > timeoutMs)
                return {};
            if (m_probe->bytesAvailable() == 0)
                m_probe->waitForReadyRead(100);
            while (m_probe->canReadLine())
                m_events.append(QJsonDocument::fromJson(m_probe->readLine()).object());
            if (m_probe->state() != QLocalSocket::ConnectedState &&
                m_probe->bytesAvailable() == 0 && clock.elapsed() > timeoutMs)
                return {};
        }
    }
    QJsonObject waitEvent(const QString& name, int timeoutMs = 10000) {
        return waitEvent([name](const QJsonObject& e) { return e.value("event") == name; },
                         timeoutMs);
    }
    // The answer to the command `cmd`.
    QJsonObject waitDone(const QString& cmd) {
        return waitEvent([cmd](const QJsonObject& e) {
            return e.value("event") == QLatin1String("done") && e.value("cmd") == cmd;
        });
    }

    void command(const QJsonObject& command) {
        QVERIFY(m_probe);
        m_probe->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        m_probe->flush();
    }

    // A plugin call made by the module; returns the probe's reply event.
    QJsonObject call(const QString& channel, const QString& method,
                     const QJsonValue& args = QJsonValue()) {
        const int id = ++m_callId;
        command({{"cmd", "call"},
                 {"id", id},
                 {"channel", channel},
                 {"method", method},
                 {"args", args}});
        return waitEvent([id](const QJsonObject& e) {
            return e.value("event") == "reply" && e.value("id").toInt() == id;
        });
    }

private:
    QTemporaryDir m_root;
    QTemporaryDir m_temp;
    QTemporaryDir m_sockets;
    QLocalServer m_server;
    std::unique_ptr<QLocalSocket> m_probe;
    QList<QJsonObject> m_events;
    int m_callId = 0;
};

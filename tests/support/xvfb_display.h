#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// An Xvfb display of a test's own: Xvfb picks a free display number itself (-displayfd), so
// tests that run side by side never meet. Optionally a stand-in notification area
// (tests/fake_tray) on it. Both go when the object goes.
class XvfbDisplay {
public:
    XvfbDisplay() = default;
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;
    ~XvfbDisplay() {
        for (QProcess* p : {&m_tray, &m_xvfb}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished(2000);
            }
        }
    }

    // False (with error()) when Xvfb is missing or does not come up.
    bool start() {
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!m_xvfb.waitForStarted(5000))
            return fail(QStringLiteral("Xvfb did not start"));
        while (!m_xvfb.canReadLine()) {
            if (!m_xvfb.waitForReadyRead(10000))
                return fail(QStringLiteral("Xvfb named no display"));
        }
        m_name = QStringLiteral(":") + QString::fromLatin1(m_xvfb.readLine().trimmed());
        return true;
    }

    // Starts the stand-in notification area; false when it does not take the tray.
    bool startTray() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_name);
        m_tray.setProcessEnvironment(env);
        m_tray.start(qEnvironmentVariable("TOVREN_BINARY_DIR") + QStringLiteral("/tests/fake_tray"),
                     {});
        if (!m_tray.waitForStarted(5000))
            return fail(QStringLiteral("fake_tray did not start"));
        while (!m_trayOutput.contains("ready\n")) {
            if (!m_tray.waitForReadyRead(5000))
                return fail(QStringLiteral("fake_tray: ") +
                            QString::fromLocal8Bit(m_tray.readAllStandardError()));
            m_trayOutput += m_tray.readAllStandardOutput();
        }
        return true;
    }

    // The windows that asked the stand-in tray to dock them so far.
    int dockRequests() {
        m_tray.waitForReadyRead(50);
        m_trayOutput += m_tray.readAllStandardOutput();
        return int(m_trayOutput.count("dock "));
    }

    // The environment a program needs to use this display (and only it).
    QStringList environment() const {
        return {"DISPLAY=" + m_name, "QT_QPA_PLATFORM=xcb",
                "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    }

    // "IsViewable", "IsUnMapped" or "IsUnviewable" for an X11 window id, as xwininfo says.
    QString mapState(const QString& windowId) const {
        QProcess xwininfo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_name);
        xwininfo.setProcessEnvironment(env);
        xwininfo.start(QStringLiteral("xwininfo"), {"-id", windowId});
        xwininfo.waitForFinished(5000);
        for (const QByteArray& line : xwininfo.readAllStandardOutput().split('\n')) {
            if (line.trimmed().startsWith("Map State:"))
                return QString::fromLatin1(line.trimmed().mid(10).trimmed());
        }
        return QStringLiteral("unknown");
    }

    QString name() const { return m_name; }
    QString error() const { return m_error; }

private:
    bool fail(const QString& why) {
        m_error = why;
        return false;
    }

    QProcess m_xvfb;
    QProcess m_tray;
    QByteArray m_trayOutput;
    QString m_name;
    QString m_error;
};

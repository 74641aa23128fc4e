#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include "shell/ui/app_services.h"

class QLocalServer;
class QLocalSocket;
class QQuickItem;
class QQuickWindow;

// The item named `name` under `root` along the visual tree (which also holds the items views and
// repeaters make), a visible one before a hidden one: screens left below the top one keep theirs.
QQuickItem* findItemNamed(QQuickItem* root, const QString& name);

// As a user would scroll before tapping: moves the nearest enclosing flickable so that the item's
// centre is inside it.
void scrollIntoView(QQuickItem* item);

// A local automation port, off unless the program is started with --inspector PATH: a Unix-domain
// socket (mode 0600) taking one JSON object per line and answering one per line. It lets tests and
// scripts drive the interface as a user would (find, click, type, back, dialogs) and read what
// is shown; it never reveals the session token. The protocol is in docs/inspector.md.
class Inspector : public QObject {
    Q_OBJECT

public:
    Inspector(const AppServices& services, QQuickWindow& window, QObject* parent = nullptr);
    ~Inspector() override;

    // Starts listening at `path` (an old socket file there is replaced). False when it cannot.
    bool listen(const QString& path);

    // One request, one answer; public so that it can be tested without a socket.
    QJsonObject handle(const QJsonObject& request);

private:
    void onConnection();
    void onReadable(QLocalSocket* socket);
    QQuickItem* findItem(const QString& name) const;

    AppServices m_services;
    QPointer<QQuickWindow> m_window;
    QLocalServer* m_server = nullptr;
    // Wall-clock milliseconds of the first frame and of the first time each screen was current.
    qint64 m_firstFrameAt = 0;
    QJsonObject m_screenFirstAt;
};

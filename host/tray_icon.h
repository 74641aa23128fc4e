#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>

// The notification-area icon: shows whether a connection runs, brings the hidden window back and
// offers the only way to end the program, "Exit" in its menu.
class TrayIcon final : public QObject {
    Q_OBJECT
public:
    static constexpr char kIdleToolTip[] = "Tovren";
    static constexpr char kActiveToolTip[] = "Tovren (Runing)";

    // `iconFolder` holds app_icon.ico and app_icon_active.ico (PNG renders beside them serve
    // where the ICO cannot be read). A missing file leaves that icon empty; the icon still works.
    explicit TrayIcon(const QString& iconFolder, QObject* parent = nullptr);

    // The window that a left click and "Open" bring back.
    void setWindow(QWindow* window) { m_window = window; }
    // Shows that window, normal (not minimised), raised and active.
    void restoreWindow();

    // Adds the icon, idle. Where the desktop has no notification area nothing is shown, and the
    // program runs on without it.
    void show();

    // Makes sure the icon is in the notification area before the window hides into it: an icon
    // added while the desktop had no notification area is added again once there is one.
    void ensureShown();
    // A message from the icon (the system's notification, or a balloon beside the icon).
    void showNotice(const QString& text);

    // Called when a connection starts (true) and stops (false).
    void setActive(bool active);
    bool isActive() const { return m_active; }

    QString toolTip() const { return m_tray.toolTip(); }
    QIcon currentIcon() const { return m_tray.icon(); }
    const QIcon& idleIcon() const { return m_idleIcon; }
    const QIcon& activeIcon() const { return m_activeIcon; }
    QMenu& menu() { return m_menu; }
    QSystemTrayIcon& systemTrayIcon() { return m_tray; }

signals:
    void exitRequested();

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    QIcon m_idleIcon;
    QIcon m_activeIcon;
    bool m_active = false;
    bool m_shownWithTray = false;
    QPointer<QWindow> m_window;
    QMenu m_menu;
    QSystemTrayIcon m_tray;
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <functional>

// What closing and minimising do to the program's window. Where a notification area shows the
// tray icon, both hide the window and the icon brings it back. Where there is none (stock GNOME,
// many tiling window managers), a hidden window could never come back: closing ends the program
// as "Exit" does, and minimising minimises. The notification area is asked anew each time, so a
// tray that appears later brings hiding back.
class WindowHiding final : public QObject {
    Q_OBJECT
public:
    using TrayAvailable = std::function<bool()>;

    WindowHiding(QWindow& window, TrayAvailable trayAvailable, QObject* parent = nullptr);
    ~WindowHiding() override;

signals:
    // The window is about to hide: the tray icon should be in place.
    void hidingToTray();
    // The first time the window hid into the tray in this run.
    void firstHiddenToTray();
    // Closed with no tray to come back from: the program should end.
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hideIfMinimized();
    void hideToTray();

    QPointer<QWindow> m_window;
    TrayAvailable m_trayAvailable;
    bool m_hiddenBefore = false;
};

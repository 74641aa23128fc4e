/*
 * Runs the notification-area icon and its menu on top of Qt's tray classes. A left click and
 * "Open" both end in restoreWindow(), while "Exit" is only passed on as the exitRequested signal,
 * so ending the program is up to whoever connects to it. show() records whether a tray was there,
 * and ensureShown() relies on that record.
 */
#include "tray_icon.h"

#include <QDir>
#include <QImageReader>

namespace {

QIcon loadIcon(const QDir& folder, const QString& baseName) {
    for (const QString& suffix : {QStringLiteral(".ico"), QStringLiteral(".png")}) {
        const QString path = folder.filePath(baseName + suffix);
        // Tests whether Qt can decode the file, not just whether it exists, so an .ico that is
        // missing or has no usable image plugin falls through to the .png.
        if (QImageReader(path).canRead())
            return QIcon(path);
    }
    return QIcon();
}

}  // namespace

TrayIcon::TrayIcon(const QString& iconFolder, QObject* parent)
    : QObject(parent),
      m_idleIcon(loadIcon(QDir(iconFolder), QStringLiteral("app_icon"))),
      m_activeIcon(loadIcon(QDir(iconFolder), QStringLiteral("app_icon_active"))),
      m_tray(this) {
    // Names let tests and tools find the menu and press its entries.
    m_menu.setObjectName(QStringLiteral("trayMenu"));
    QAction* open = m_menu.addAction(QStringLiteral("Open"));
    open->setObjectName(QStringLiteral("trayOpen"));
    m_menu.addSeparator();
    QAction* exit = m_menu.addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("trayExit"));
    connect(open, &QAction::triggered, this, &TrayIcon::restoreWindow);
    connect(exit, &QAction::triggered, this, &TrayIcon::exitRequested);

    m_tray.setObjectName(QStringLiteral("trayIcon"));
    m_tray.setContextMenu(&m_menu);
    m_tray.setIcon(m_idleIcon);
    m_tray.setToolTip(QString::fromLatin1(kIdleToolTip));
    connect(&m_tray, &QSystemTrayIcon::activated, this, &TrayIcon::onActivated);
}

void TrayIcon::show() {
    // False here is what lets ensureShown() try again later.
    m_shownWithTray = QSystemTrayIcon::isSystemTrayAvailable();
    m_tray.show();
}

void TrayIcon::ensureShown() {
    if (m_shownWithTray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // Qt adds the icon only when it is shown; showing it again needs a hide first.
    m_tray.hide();
    // Goes through show() rather than m_tray.show() so that m_shownWithTray is refreshed and later
    // calls return early.
    show();
}

void TrayIcon::showNotice(const QString& text) {
    m_tray.showMessage(QStringLiteral("Tovren"), text, m_idleIcon, 8000);
}

void TrayIcon::setActive(bool active) {
    m_active = active;
    m_tray.setIcon(active ? m_activeIcon : m_idleIcon);
    m_tray.setToolTip(QString::fromLatin1(active ? kActiveToolTip : kIdleToolTip));
}

void TrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
    // A left click; the right button opens the menu by itself.
    if (reason == QSystemTrayIcon::Trigger)
        restoreWindow();
}

void TrayIcon::restoreWindow() {
    // The QPointer is null before setWindow() and again once the window is destroyed, so a late
    // click does nothing.
    if (!m_window)
        return;
    m_window->showNormal();
    m_window->raise();
    m_window->requestActivate();
}

#include "window_hiding.h"

#include <QEvent>
#include <QTimer>

WindowHiding::WindowHiding(QWindow& window, TrayAvailable trayAvailable, QObject* parent)
    : QObject(parent), m_window(&window), m_trayAvailable(std::move(trayAvailable)) {
    window.installEventFilter(this);
    connect(&window, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        // Hidden on the next turn, once the system has finished minimising.
        if (state == Qt::WindowMinimized)
            QTimer::singleShot(0, this, &WindowHiding::hideIfMinimized);
    });
}

WindowHiding::~WindowHiding() {
    if (m_window)
        m_window->removeEventFilter(this);
}

bool WindowHiding::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window || event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    // The window is never destroyed by a close: it hides, or the program ends around it.
    event->ignore();
    if (m_trayAvailable())
        hideToTray();
    else
        // After the close request has returned to whoever made it.
        QTimer::singleShot(0, this, &WindowHiding::quitRequested);
    return true;
}

void WindowHiding::hideIfMinimized() {
    // The state may be reported more than once for one minimise.
    if (m_window && m_window->isVisible() && m_window->windowState() == Qt::WindowMinimized &&
        m_trayAvailable())
        hideToTray();
}

void WindowHiding::hideToTray() {
    emit hidingToTray();
    m_window->hide();
    if (!m_hiddenBefore) {
        m_hiddenBefore = true;
        emit firstHiddenToTray();
    }
}

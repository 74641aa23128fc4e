/*
 * Holds the state of the one dialog: showing replaces whatever is there, and the button or a
 * permitted barrier tap closes it.
 */
#include "dialog_service.h"

DialogService::DialogService(QObject* parent) : QObject(parent) {}

void DialogService::showMessage(const QString& message, const QString& buttonText,
                                const QString& icon, bool barrierDismissible, int slideMs) {
    m_open = true;
    m_message = message;
    m_buttonText = buttonText;
    m_icon = icon;
    m_dismissible = barrierDismissible;
    m_slideMs = slideMs;
    emit changed();
}

void DialogService::pressButton() {
    if (m_open)
        close();
}

void DialogService::tapBarrier() {
    if (m_open && m_dismissible)
        close();
}

// The state is updated before either signal, so a slot on closed() can show the next message at
// once.
void DialogService::close() {
    m_open = false;
    emit changed();
    emit closed();
}

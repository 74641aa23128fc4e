/*
 * Keeps one dialog shown and a queue of those held back by a blocking message card. Requests go
 * through show(), which either puts the dialog in m_shown or adds it to m_waiting. An empty kind
 * means that nothing is open. Closing runs takeDown() and then showNextWaiting(), and
 * pressButton() runs the button's action between the two.
 */
#include "shell/ui/dialog_service.h"

#include <QVariantMap>

DialogService::DialogService(QObject* parent) : QObject(parent) {}

void DialogService::showMessage(const QString& message, const QString& buttonText,
                                const QString& icon, Action action, MessageOptions options) {
    Dialog dialog;
    dialog.kind = QStringLiteral("message");
    dialog.message = message;
    dialog.buttonText = buttonText;
    dialog.icon = icon;
    dialog.action = std::move(action);
    dialog.options = options;
    show(std::move(dialog));
}

void DialogService::showMessage(const QString& message, const QString& buttonText,
                                const QString& icon, bool barrierDismissible, int slideMs) {
    showMessage(message, buttonText, icon, Action{},
                MessageOptions{barrierDismissible, slideMs, false});
}

void DialogService::showChooser(const QString& title, const QVariantList& items, Chosen chosen) {
    Dialog dialog;
    dialog.kind = QStringLiteral("chooser");
    dialog.title = title;
    dialog.items = items;
    dialog.chosen = std::move(chosen);
    show(std::move(dialog));
}

void DialogService::show(Dialog dialog) {
    // A blocking card is never replaced behind the user's back.
    if (m_shown.kind == QLatin1String("message") && !m_shown.options.barrierDismissible) {
        m_waiting.push_back(std::move(dialog));
        return;
    }
    m_shown = std::move(dialog);
    emit changed();
}

void DialogService::pressButton() {
    if (m_shown.kind != QLatin1String("message"))
        return;
    // The action may show the next dialog, so it runs after this one is gone, and what it shows
    // comes before the dialogs that were waiting.
    Action action = std::move(m_shown.action);
    // Sets the stored action to null, which is why it was moved into a local first.
    takeDown();
    if (action)
        action();
    // Does nothing if the action opened a dialog; the queue then keeps waiting.
    showNextWaiting();
}

void DialogService::tapBarrier() {
    if (isOpen() && m_shown.options.barrierDismissible)
        close();
}

void DialogService::choose(int row) {
    if (m_shown.kind != QLatin1String("chooser") || row < 0 || row >= m_shown.items.size())
        return;
    // The row and the callback are copied because the callback may call close(), which clears
    // m_shown.chosen while it still runs.
    const QVariantMap item = m_shown.items.at(row).toMap();
    // The owner decides whether the chooser closes.
    if (Chosen chosen = m_shown.chosen)
        chosen(item.value(QStringLiteral("value")).toString(),
               item.value(QStringLiteral("name")).toString());
}

bool DialogService::back() {
    if (!isOpen())
        return false;
    if (!m_shown.options.blocksBack)
        close();
    // A card that blocks back still takes the request, so it does not reach the screen below.
    return true;
}

void DialogService::close() {
    if (!isOpen())
        return;
    takeDown();
    showNextWaiting();
}

void DialogService::takeDown() {
    // The texts stay for the card's way out.
    m_shown.kind.clear();
    m_shown.action = nullptr;
    m_shown.chosen = nullptr;
    emit changed();
    emit closed();
}

void DialogService::showNextWaiting() {
    while (!isOpen() && !m_waiting.empty()) {
        Dialog next = std::move(m_waiting.front());
        // Removed before show() emits changed(), so a listener that closes the dialog at once does
        // not bring it up twice.
        m_waiting.pop_front();
        show(std::move(next));
    }
}

#include "shell/ui/dialog_service.h"

#include <QVariantMap>

DialogService::DialogService(QObject* parent) : QObject(parent) {}

void DialogService::showMessage(const QString& message, const QString& buttonText,
                                const QString& icon, Action action, MessageOptions options) {
    m_kind = QStringLiteral("message");
    m_message = message;
    m_buttonText = buttonText;
    m_icon = icon;
    m_action = std::move(action);
    m_options = options;
    m_title.clear();
    m_items.clear();
    m_chosen = nullptr;
    emit changed();
}

void DialogService::showMessage(const QString& message, const QString& buttonText,
                                const QString& icon, bool barrierDismissible, int slideMs) {
    showMessage(message, buttonText, icon, Action{},
                MessageOptions{barrierDismissible, slideMs, false});
}

void DialogService::showChooser(const QString& title, const QVariantList& items, Chosen chosen) {
    m_kind = QStringLiteral("chooser");
    m_title = title;
    m_items = items;
    m_chosen = std::move(chosen);
    m_message.clear();
    m_buttonText.clear();
    m_icon.clear();
    m_action = nullptr;
    m_options = MessageOptions{};
    emit changed();
}

void DialogService::pressButton() {
    if (m_kind != QLatin1String("message"))
        return;
    // The action may show the next dialog, so it runs after this one is gone.
    Action action = std::move(m_action);
    close();
    if (action)
        action();
}

void DialogService::tapBarrier() {
    if (isOpen() && m_options.barrierDismissible)
        close();
}

void DialogService::choose(int row) {
    if (m_kind != QLatin1String("chooser") || row < 0 || row >= m_items.size())
        return;
    const QVariantMap item = m_items.at(row).toMap();
    // The owner decides whether the chooser closes.
    if (Chosen chosen = m_chosen)
        chosen(item.value(QStringLiteral("value")).toString(),
               item.value(QStringLiteral("name")).toString());
}

bool DialogService::back() {
    if (!isOpen())
        return false;
    if (!m_options.blocksBack)
        close();
    return true;
}

void DialogService::close() {
    if (!isOpen())
        return;
    m_kind.clear();
    m_action = nullptr;
    m_chosen = nullptr;
    emit changed();
    emit closed();
}

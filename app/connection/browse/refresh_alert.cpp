#include "connection/browse/refresh_alert.h"

#include "shell/fire_and_forget.h"
#include "shell/localization_service.h"
#include "shell/ui/dialog_service.h"

RefreshAlert::RefreshAlert(AppServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {}

void RefreshAlert::setOpen(bool open) {
    if (m_open == open)
        return;
    m_open = open;
    emit openChanged();
}

void RefreshAlert::show() {
    const LocalizationService& loc = m_services.localization;
    QObject::disconnect(m_closed);
    m_services.dialogs.showMessage(
        loc.translate(QStringLiteral("MainError")), loc.translate(QStringLiteral("Confirm")),
        QStringLiteral("error_outline"), {}, DialogOptions{true, 700, false});
    setOpen(true);
    // Closed in any way (button, tap outside, replaced by the timer below): the flag goes.
    m_closed = connect(&m_services.dialogs, &DialogService::closed, this, [this] {
        QObject::disconnect(m_closed);
        setOpen(false);
    });
    fireAndForget(closeLater(++m_generation), "refresh alert timer");
}

QCoro::Task<void> RefreshAlert::closeLater(int generation) {
    QPointer<RefreshAlert> self(this);
    co_await m_services.delay(3000);
    // Only the card this timer belongs to, and only while it is still up.
    if (!self || !self->m_open || self->m_generation != generation)
        co_return;
    DialogService& dialogs = self->m_services.dialogs;
    if (dialogs.message() == self->m_services.localization.translate(QStringLiteral("MainError")))
        dialogs.close();
}

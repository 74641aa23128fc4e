/*
 * Keeps the account texts as read-only properties for QML, with two signals to announce changes.
 * All account fields share configsChanged, so one fill makes the bindings read them again
 * together, while the short-lived copy notice has its own signal and leaves them alone.
 */
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include "account/manage/manage_context.h"

// The account as the stored document describes it: names, ID, subscription and traffic.
class ProfileState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    // The screen it was opened from ("Home"), empty from the menu.
    Q_PROPERTY(QString pageKey READ pageKey CONSTANT)
    Q_PROPERTY(QString name READ name NOTIFY configsChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY configsChanged)
    Q_PROPERTY(QString accountId READ accountId NOTIFY configsChanged)
    Q_PROPERTY(QString subscription READ subscription NOTIFY configsChanged)
    Q_PROPERTY(QString vip READ vip NOTIFY configsChanged)
    Q_PROPERTY(QString pending READ pending NOTIFY configsChanged)
    Q_PROPERTY(QString traffic READ traffic NOTIFY configsChanged)
    Q_PROPERTY(bool subscriptionShown READ subscriptionShown NOTIFY configsChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

public:
    // Runs getConfigs itself, so bindings made afterwards already find the values if the document
    // was complete.
    ProfileState(ManageContext context, QString pageKey, QObject* parent = nullptr);

    QString pageKey() const { return m_pageKey; }
    QString name() const { return m_name; }
    QString userName() const { return m_userName; }
    QString accountId() const { return m_accountId; }
    QString subscription() const { return m_subscription; }
    QString vip() const { return m_vip; }
    QString pending() const { return m_pending; }
    QString traffic() const { return m_traffic; }
    // Compares with the exact lower-case text, as both flags are strings. A pending subscription
    // is shown even when vip is "false".
    bool subscriptionShown() const {
        return m_vip == QLatin1String("true") || m_pending == QLatin1String("true");
    }
    QString notice() const { return m_notice; }

    // Can be called again from QML; without a usable document the earlier values stay.
    Q_INVOKABLE void getConfigs();
    Q_INVOKABLE void copyId();
    // The chevron.
    Q_INVOKABLE void close();
    // The back request.
    Q_INVOKABLE void willPop();

signals:
    void configsChanged();
    void noticeChanged();

private:
    QCoro::Task<void> copyAndNotify();

    ManageContext m_ctx;
    QString m_pageKey;
    QString m_name;
    QString m_userName;
    QString m_accountId;
    QString m_subscription;
    // The document says "TRUE" in capitals; the view gets "true" or "false".
    QString m_vip = QStringLiteral("false");
    QString m_pending = QStringLiteral("false");
    QString m_traffic;
    QString m_notice;
    // Number of the latest copy; a waiting copyAndNotify compares its own number with it before
    // clearing the notice.
    int m_noticeSerial = 0;
};

#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include "shell/ui/app_services.h"

// The password recovery screen: one field for the account's e-mail address or user name; the
// service mails the rest and answers with a message.
class ForgotPasswordState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(QString recovery READ recovery WRITE setRecovery NOTIFY formChanged)
    // Translation key of the field's message, empty while it passes.
    Q_PROPERTY(QString recoveryError READ recoveryError NOTIFY errorsChanged)

public:
    explicit ForgotPasswordState(AppServices services, QObject* parent = nullptr);

    QString recovery() const { return m_recovery; }
    void setRecovery(const QString& text);
    QString recoveryError() const { return m_recoveryError; }

    // The "SendPassword" button: validates the field and sends the request when it passes.
    Q_INVOKABLE void sendPassword();
    Q_INVOKABLE void signIn();
    // Back opens the sign-in choice on top; this screen stays.
    Q_INVOKABLE void willPop();

    QCoro::Task<void> forgotPasswordButton();

signals:
    void formChanged();
    void errorsChanged();

private:
    AppServices m_services;
    QString m_recovery;
    QString m_recoveryError;
};

#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include "connection/connection_services.h"

// The sign-in screen: user name and password, the way to password recovery and to sign-up.
// Success stores the account token, fetches the document with it and leads to `Home`.
class SigninState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY formChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY formChanged)
    Q_PROPERTY(bool passwordShown READ passwordShown NOTIFY formChanged)
    // Translation keys of the fields' messages, empty while a field passes.
    Q_PROPERTY(QString userNameError READ userNameError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)

public:
    explicit SigninState(ConnectionServices services, QObject* parent = nullptr);

    QString userName() const { return m_userName; }
    // Keeps only the characters a user name may hold.
    void setUserName(const QString& text);
    QString password() const { return m_password; }
    void setPassword(const QString& text);
    bool passwordShown() const { return m_passwordShown; }
    QString userNameError() const { return m_userNameError; }
    QString passwordError() const { return m_passwordError; }

    // The user name filter, for the view to apply while typing and pasting.
    Q_INVOKABLE static QString allowUserName(const QString& text);
    Q_INVOKABLE void togglePassword();
    // The "SignIN" button: validates both fields and signs in when they pass.
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void forgotPassword();
    Q_INVOKABLE void signupButton();
    // Back opens the sign-in choice on top; this screen stays.
    Q_INVOKABLE void willPop();

    QCoro::Task<void> signinButton();
    // The forced refresh after an accepted sign-in, with the process-wide retry allowance.
    QCoro::Task<bool> uPDATE();

signals:
    void formChanged();
    void errorsChanged();

private:
    ConnectionServices m_services;
    QString m_userName;
    QString m_password;
    bool m_passwordShown = false;
    QString m_userNameError;
    QString m_passwordError;
};

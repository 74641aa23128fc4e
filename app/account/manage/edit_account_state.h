#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include "account/manage/manage_context.h"
#include "account/manage/manage_rules.h"

// The account form: a new e-mail address (while the current one is unverified) and a new
// password, sent in one request.
class EditAccountState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(QString userName READ userName NOTIFY configsChanged)
    Q_PROPERTY(QString email READ email NOTIFY configsChanged)
    Q_PROPERTY(bool emailVerified READ emailVerified NOTIFY configsChanged)
    Q_PROPERTY(QString emailField MEMBER m_emailField NOTIFY fieldsChanged)
    Q_PROPERTY(QString password MEMBER m_password NOTIFY fieldsChanged)
    Q_PROPERTY(QString repeat MEMBER m_repeat NOTIFY fieldsChanged)
    Q_PROPERTY(bool passwordShown MEMBER m_passwordShown NOTIFY fieldsChanged)
    Q_PROPERTY(bool repeatShown MEMBER m_repeatShown NOTIFY fieldsChanged)
    // Translation keys of the fields' messages; empty when the field is fine.
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    Q_PROPERTY(QString repeatError READ repeatError NOTIFY errorsChanged)

public:
    explicit EditAccountState(ManageContext context, QObject* parent = nullptr);

    QString userName() const { return m_userName; }
    QString email() const { return m_email; }
    // A verified address is shown, not edited.
    bool emailVerified() const { return m_emailVerified == QLatin1String("TRUE"); }
    QString emailError() const { return m_errors.email; }
    QString passwordError() const { return m_errors.password; }
    QString repeatError() const { return m_errors.repeat; }

    void setFields(const QString& email, const QString& password, const QString& repeat);
    Q_INVOKABLE void getConfigs();
    // The form's button.
    Q_INVOKABLE void submit();
    // The chevron.
    Q_INVOKABLE void close();

    QCoro::Task<void> editAccountButton();

signals:
    void configsChanged();
    void fieldsChanged();
    void errorsChanged();

private:
    ManageContext m_ctx;
    QString m_userName;
    QString m_email;
    QString m_emailVerified;
    QString m_emailField;
    QString m_password;
    QString m_repeat;
    bool m_passwordShown = false;
    bool m_repeatShown = false;
    manage::EditAccountErrors m_errors;
};

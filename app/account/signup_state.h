#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include "connection/connection_services.h"

#include "components/country/country_picker.h"

// The sign-up screen: full name, user name, password, an optional e-mail address and a country.
// Its one argument is the caller's default country code, set through the `countryCode` property
// in the turn that opens the screen.
class SignupState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    // The country the opener passed (the document's country code).
    Q_PROPERTY(QString countryCode READ cOUNTRYCODE CONSTANT)
    Q_PROPERTY(QString country READ country NOTIFY countryChanged)
    Q_PROPERTY(QString webAddress READ webAddress NOTIFY webAddressChanged)
    Q_PROPERTY(IntlCountryFieldState* countryField READ countryField CONSTANT)
    Q_PROPERTY(QString fullName READ fullName WRITE setFullName NOTIFY formChanged)
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY formChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY formChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY formChanged)
    Q_PROPERTY(bool passwordShown READ passwordShown NOTIFY formChanged)
    // Translation keys of the fields' messages, empty while a field passes.
    Q_PROPERTY(QString fullNameError READ fullNameError NOTIFY errorsChanged)
    Q_PROPERTY(QString userNameError READ userNameError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)

public:
    SignupState(ConnectionServices services, QString countryCode, QObject* parent = nullptr);

    QString cOUNTRYCODE() const { return m_cOUNTRYCODE; }
    // The code of the country the picker shows.
    QString country() const { return m_country; }
    QString webAddress() const { return m_webAddress; }
    IntlCountryFieldState* countryField() const { return m_countryField; }

    QString fullName() const { return m_fullName; }
    void setFullName(const QString& text);
    QString userName() const { return m_userName; }
    void setUserName(const QString& text);
    QString password() const { return m_password; }
    void setPassword(const QString& text);
    QString email() const { return m_email; }
    void setEmail(const QString& text);
    bool passwordShown() const { return m_passwordShown; }
    QString fullNameError() const { return m_fullNameError; }
    QString userNameError() const { return m_userNameError; }
    QString passwordError() const { return m_passwordError; }
    QString emailError() const { return m_emailError; }

    // The picker starts on Iran in the UTC+03:30 and UTC+04:30 time zones, else on the caller's
    // code.
    static QString pickerInitialCode(int utcOffsetSeconds, const QString& callerCode);

    // The filters, for the view to apply while typing and pasting.
    Q_INVOKABLE static QString allowUserName(const QString& text);
    Q_INVOKABLE static QString allowFullName(const QString& text);
    Q_INVOKABLE void togglePassword();
    // The "SignUP" button: validates the four fields and signs up when they pass.
    Q_INVOKABLE void signUp();
    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void openPrivacy();
    Q_INVOKABLE void signIn();
    // Back opens the sign-in choice on top; this screen stays.
    Q_INVOKABLE void willPop();

    void getConfigs();
    QCoro::Task<void> signupButton();
    // The forced refresh after an accepted sign-up, with the process-wide retry allowance.
    QCoro::Task<bool> uPDATE();

signals:
    void countryChanged();
    void webAddressChanged();
    void formChanged();
    void errorsChanged();

private:
    int utcOffsetSeconds() const;
    void openPage(const char* page, const char* titleKey);

    ConnectionServices m_services;
    QString m_cOUNTRYCODE;
    QString m_country;
    QString m_webAddress;
    IntlCountryFieldState* m_countryField;
    QString m_fullName;
    QString m_userName;
    QString m_password;
    QString m_email;
    bool m_passwordShown = false;
    QString m_fullNameError;
    QString m_userNameError;
    QString m_passwordError;
    QString m_emailError;
};

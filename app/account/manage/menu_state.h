/*
 * Gives the menu's QML read-only properties to bind to and invokable actions to call. The account
 * values are filled together by getConfigs and so share the configsChanged signal, while the copy
 * notice and the exit question each have their own. The entry list is not stored but worked out
 * from those values when read. Actions that have to wait are backed by coroutines, which keep what
 * they need in their own frame because the screen can close first.
 */
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "account/manage/manage_context.h"

// The menu: the account summary, the update and verification notices, the language switch and
// the entries that lead everywhere else.
class MenuState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(QString vip READ vip NOTIFY configsChanged)
    Q_PROPERTY(QString payment READ payment NOTIFY configsChanged)
    Q_PROPERTY(QString pending READ pending NOTIFY configsChanged)
    Q_PROPERTY(QString name READ name NOTIFY configsChanged)
    Q_PROPERTY(QString webAddress READ webAddress NOTIFY configsChanged)
    Q_PROPERTY(QString accountId READ accountId NOTIFY configsChanged)
    Q_PROPERTY(QString appVersion READ appVersion NOTIFY configsChanged)
    Q_PROPERTY(QString icn READ icn NOTIFY configsChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY configsChanged)
    Q_PROPERTY(QString footerText READ footerText NOTIFY configsChanged)
    Q_PROPERTY(QString email READ email NOTIFY configsChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY configsChanged)
    Q_PROPERTY(bool emailUnverified READ emailUnverified NOTIFY configsChanged)
    Q_PROPERTY(QString updateAddress READ updateAddress NOTIFY configsChanged)
    // The entries shown, in order: maps {key: label key, icon: Material glyph}.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY configsChanged)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    // The short "Copied" notice; empty when none is shown.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(bool exitDialogOpen READ exitDialogOpen NOTIFY exitDialogChanged)

public:
    // Loads at once. No one can be connected to the signals yet, so bindings get the first values
    // by reading the properties.
    explicit MenuState(ManageContext context, QObject* parent = nullptr);

    QString vip() const { return m_vip; }
    QString payment() const { return m_payment; }
    QString pending() const { return m_pending; }
    QString name() const { return m_name; }
    QString webAddress() const { return m_webAddress; }
    QString accountId() const { return m_accountId; }
    QString appVersion() const { return m_appVersion; }
    QString icn() const { return m_icn; }
    QString latestVersion() const { return m_latestVersion; }
    QString footerText() const { return m_footerText; }
    QString email() const { return m_email; }
    bool updateAvailable() const { return m_updateAvailable; }
    bool emailUnverified() const { return m_emailUnverified; }
    QString updateAddress() const { return m_updateAddress; }
    QVariantList entries() const;
    // The keys of the entries now visible, which are also the only ones activate accepts.
    QStringList entryKeys() const;
    // A fixed table, which is why its property is CONSTANT and has no signal.
    static QVariantList languages();
    QString notice() const { return m_notice; }
    bool exitDialogOpen() const { return m_exitDialogOpen; }

    // Leaves the screen as it is when the document is absent or a needed text is missing.
    Q_INVOKABLE void getConfigs();
    // An entry of the list, by its label key.
    Q_INVOKABLE void activate(const QString& key);
    Q_INVOKABLE void openHome();
    Q_INVOKABLE void copyId();
    Q_INVOKABLE void openUpdate();
    Q_INVOKABLE void verifyEmail();
    Q_INVOKABLE void changeLanguage(const QString& code);
    Q_INVOKABLE void cancelExit();
    Q_INVOKABLE void confirmExit();
    // The back request: closes the exit question when it is open, else the menu (and opens Home).
    Q_INVOKABLE void willPop();

    // Public, unlike the other waiting steps, so a caller can await its end; verifyEmail starts it
    // without waiting.
    QCoro::Task<void> sendEmailVerifyLink();
    // Does not check m_exiting itself; confirmExit does that before starting it.
    QCoro::Task<void> exitApp();

signals:
    void configsChanged();
    void noticeChanged();
    void exitDialogChanged();

private:
    QCoro::Task<void> copyAndNotify();
    QCoro::Task<void> afterLanguageChange();
    QCoro::Task<void> afterVerifyDialog();
    void openWebPage(const QString& titleKey, const QString& address);
    void openOtherPlatforms();
    // The address is taken by value: a reference could dangle once the coroutine is suspended.
    QCoro::Task<void> openUpdatePage(QString address);
    void deleteAccount();

    // Coroutines copy from this before their first wait, as the member goes with the object.
    ManageContext m_ctx;
    // This and the next two flags hold the text "true" or "false", the form
    // manage::buyPremiumVisible takes.
    QString m_vip = QStringLiteral("false");
    QString m_payment = QStringLiteral("true");
    QString m_pending = QStringLiteral("false");
    QString m_name;
    QString m_webAddress;
    QString m_accountId;
    QString m_appVersion;
    // Until a document is read, "N" keeps "OtherPlatforms" out of the list.
    QString m_icn = QStringLiteral("N");
    QString m_latestVersion;
    QString m_footerText;
    QString m_email;
    bool m_updateAvailable = false;
    bool m_emailUnverified = false;
    QString m_updateAddress;
    QString m_notice;
    // Goes up with each copy, so an older timer can tell that a newer notice has replaced its own.
    int m_noticeSerial = 0;
    bool m_exitDialogOpen = false;
    // Set once by confirmExit; from then on both answers to the exit question are ignored.
    bool m_exiting = false;
};

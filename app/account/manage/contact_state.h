#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "account/manage/manage_context.h"

// The support channels of the document as tiles that hand prepared links to the URL opener.
class ContactState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(QString telegram READ telegram NOTIFY configsChanged)
    Q_PROPERTY(QString whatsapp READ whatsapp NOTIFY configsChanged)
    Q_PROPERTY(QString instagram READ instagram NOTIFY configsChanged)
    Q_PROPERTY(QString email READ email NOTIFY configsChanged)
    Q_PROPERTY(QString message READ message NOTIFY configsChanged)
    // Tiles shown, in order: maps {key, image, label (translation key)}.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY configsChanged)

public:
    explicit ContactState(ManageContext context, QObject* parent = nullptr);

    QString telegram() const { return m_telegram; }
    QString whatsapp() const { return m_whatsapp; }
    QString instagram() const { return m_instagram; }
    QString email() const { return m_email; }
    QString message() const { return m_message; }
    QVariantList tiles() const;

    Q_INVOKABLE void getConfigs();
    // A tile was tapped, by its key ("telegram", "whatsapp", "instagram", "email").
    Q_INVOKABLE void open(const QString& key);
    // The chevron.
    Q_INVOKABLE void close();

    QCoro::Task<void> openTelegram();
    QCoro::Task<void> openWhatsapp();
    QCoro::Task<void> openInstagram();
    QCoro::Task<void> openEmail();

signals:
    void configsChanged();

private:
    ManageContext m_ctx;
    QString m_telegram;
    QString m_whatsapp;
    QString m_instagram;
    QString m_email;
    QString m_message;
};

#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include "app_services.h"

// The language screen: the user picks one of the five languages and goes on.
class SelectLangState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lang READ lang NOTIFY pickChanged)
    Q_PROPERTY(QString pickedName READ pickedName NOTIFY pickChanged)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)

public:
    explicit SelectLangState(AppServices services, QObject* parent = nullptr);

    QString lang() const { return m_lang; }
    QString pickedName() const { return m_pickedName; }
    // {code, name, font} for every entry of the chooser, in its order.
    static QVariantList languages();

    // A chooser entry was tapped.
    Q_INVOKABLE void pick(const QString& code);
    // "Continue".
    Q_INVOKABLE void langCheck();
    Q_INVOKABLE void setLang();
    // The back request: a second one within a second ends the program; the screen never closes.
    Q_INVOKABLE void willPop();

signals:
    void pickChanged();

private:
    AppServices m_services;
    QString m_lang;
    QString m_pickedName;
    bool m_backPressedOnce = false;
    qint64 m_backDeadline = 0;
};

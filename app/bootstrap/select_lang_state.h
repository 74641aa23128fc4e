#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "bootstrap/bootstrap_rules.h"
#include "shell/ui/app_services.h"

// The language screen: the user picks one of the five languages and goes on.
class SelectLangState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(QString lang READ lang NOTIFY pickChanged)
    Q_PROPERTY(QString pickedName READ pickedName NOTIFY pickChanged)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)

public:
    explicit SelectLangState(AppServices services, QObject* parent = nullptr);

    QString lang() const { return m_lang; }
    QString pickedName() const { return m_pickedName; }
    // {value, code, name, font} for every entry of the chooser, in its order.
    static QVariantList languages();

    // The selection box was tapped: the chooser of languages.
    Q_INVOKABLE void openChooser();
    // A chooser entry was tapped.
    Q_INVOKABLE void pick(const QString& code);
    // "Continue": fetches the document again in the picked language when it differs from the
    // interface's, then goes on (also when the fetch fails).
    Q_INVOKABLE void langCheck();
    Q_INVOKABLE void setLang();
    // The back request: a second one within a second ends the program; the screen never closes.
    Q_INVOKABLE void willPop();

signals:
    void pickChanged();

private:
    QCoro::Task<void> fetchInLanguage(QString code);

    AppServices m_services;
    QString m_lang;
    QString m_pickedName;
    BackExitWindow m_back;
};

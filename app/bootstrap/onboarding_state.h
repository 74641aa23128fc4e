#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

#include "bootstrap/bootstrap_rules.h"
#include "connection/connection_services.h"

// The onboarding slides: three slides whose texts come from the configuration document, shown
// until the user has reached the end once.
class MSliderState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(QStringList titles READ titles NOTIFY textsChanged)
    Q_PROPERTY(QStringList texts READ texts NOTIFY textsChanged)
    Q_PROPERTY(QString direction READ direction NOTIFY textsChanged)

public:
    explicit MSliderState(ConnectionServices services, QObject* parent = nullptr);

    QStringList titles() const { return m_titles; }
    QStringList texts() const { return m_texts; }
    QString direction() const { return m_direction; }

    void setSliderTexts();
    // The slider settled on a slide; the third one leaves the slides.
    Q_INVOKABLE void onTabChangeCompleted(int index);
    Q_INVOKABLE void onDonePress();
    Q_INVOKABLE void willPop();

signals:
    void textsChanged();

private:
    QCoro::Task<void> leaveFromLastSlide();
    QCoro::Task<void> leaveFromDone();

    ConnectionServices m_services;
    QStringList m_titles;
    QStringList m_texts;
    QString m_direction = QStringLiteral("ltr");
    BackExitWindow m_back;
};

// The sign-in choice, where every signed-out path ends.
class SelectLoginState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")

public:
    explicit SelectLoginState(AppServices services, QObject* parent = nullptr);

    Q_INVOKABLE void signinButton();
    Q_INVOKABLE void signupButton();
    Q_INVOKABLE void willPop();

private:
    AppServices m_services;
    BackExitWindow m_back;
};

#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <string>

#include "bootstrap/bootstrap_rules.h"
#include "connection/connection_services.h"

// The first screen: finds the service's main URL, fetches and stores the configuration document,
// and hands over to the screen the user's progress calls for. Without network or document it
// says why in a dialog and starts over when asked.
class SplashScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")

public:
    // Discovery starts on the next turn of the event loop, once the screen is in place.
    explicit SplashScreenState(ConnectionServices services, QObject* parent = nullptr);

    // The steps of the chain; each goes on with the next without being awaited, and each stops
    // silently when the screen is gone.
    void getMainUrl(int index);
    void getConfigJson(QString mainUrl);
    void setConfigJson(std::string document);
    void showAnotherVpnError();
    void showNoNetwork();

    // The back request: a second one within a second ends the program; the screen stays.
    Q_INVOKABLE void willPop();
    // The program came back to the foreground (for example from the system's VPN settings).
    Q_INVOKABLE void onResumed();

    bool returningFromSettings() const { return m_returningFromSettings; }

private:
    bool shown() const;
    QCoro::Task<void> runGetMainUrl(int index);
    QCoro::Task<void> runGetConfigJson(QString mainUrl);
    QCoro::Task<void> runSetConfigJson(std::string document);
    QCoro::Task<void> openVpnSettings();
    void giveUp();

    ConnectionServices m_services;
    bool m_returningFromSettings = false;
    BackExitWindow m_back;
};

#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "connection/connection_services.h"
#include "connection/server_manager.h"

class SendServerStatus;

// The home screen: connection state, the chosen server, the subscription or remaining test time,
// and the power button's connect and disconnect. It re-reads the stored document every few
// seconds while the window is in front and shows the service's notices and update offers.
class HomeState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(QString pageKey READ pageKey NOTIFY changed)
    Q_PROPERTY(QString subscriber READ subscriber NOTIFY changed)
    Q_PROPERTY(QString waiting READ waiting NOTIFY changed)
    Q_PROPERTY(int testMinutes READ testMinutes NOTIFY changed)
    Q_PROPERTY(QString connected READ connected NOTIFY changed)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(QString payment READ payment NOTIFY changed)
    Q_PROPERTY(QString subscriptionLabel READ subscriptionLabel NOTIFY changed)
    Q_PROPERTY(QString locationLabel READ locationLabel NOTIFY changed)
    Q_PROPERTY(QString serverLabel READ serverLabel NOTIFY changed)
    Q_PROPERTY(QString labelColor READ labelColor NOTIFY changed)
    Q_PROPERTY(QString purchaseChannel READ purchaseChannel NOTIFY changed)
    Q_PROPERTY(QString updateAddress READ updateAddress NOTIFY changed)
    Q_PROPERTY(QString testConsumption READ testConsumption NOTIFY changed)
    Q_PROPERTY(QString reloadFlag READ reloadFlag NOTIFY changed)
    Q_PROPERTY(QString logFlag READ logFlag NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool alertOpen READ alertOpen NOTIFY changed)
    Q_PROPERTY(bool updating READ updating NOTIFY changed)
    Q_PROPERTY(bool tickerActive READ tickerActive NOTIFY changed)
    // What the subscription button shows: its text, picture and colour ("gold", "grey", "blue").
    Q_PROPERTY(QString subscriptionText READ subscriptionText NOTIFY changed)
    Q_PROPERTY(QString subscriptionIcon READ subscriptionIcon NOTIFY changed)
    Q_PROPERTY(QString subscriptionColour READ subscriptionColour NOTIFY changed)
    // A short line about what the connection supervisor did on its own ("" when none).
    Q_PROPERTY(QString notice READ notice NOTIFY changed)

public:
    // `pageKey`: "" (normal opening), "Signup" (right after a new account) or "Server" (another
    // server was picked while connected). `ownVersion`: version, ".", build number.
    HomeState(ConnectionServices services, QString pageKey, QObject* parent = nullptr,
              std::string ownVersion = {});
    ~HomeState() override;

    // Starts the opening refreshes, the periodic re-read and the lifecycle watch.
    void open();

    QString pageKey() const { return m_pageKey; }
    QString subscriber() const { return m_subscriber; }
    QString waiting() const { return m_waiting; }
    int testMinutes() const { return m_testMinutes; }
    QString connected() const { return m_connected; }
    bool isConnected() const { return m_connected == QLatin1String("true"); }
    QString payment() const { return m_payment; }
    QString subscriptionLabel() const { return m_subscriptionLabel; }
    QString locationLabel() const { return m_locationLabel; }
    QString serverLabel() const { return m_serverLabel; }
    QString labelColor() const { return m_labelColor; }
    QString purchaseChannel() const { return m_purchaseChannel; }
    QString updateAddress() const { return m_updateAddress; }
    QString testConsumption() const { return m_testConsumption; }
    QString reloadFlag() const { return m_reloadFlag; }
    QString logFlag() const { return m_logFlag; }
    bool ready() const { return m_ready; }
    bool alertOpen() const { return m_alertOpen; }
    bool updating() const { return m_updating; }
    bool tickerActive() const { return m_ticker.isActive(); }
    QString subscriptionText() const;
    QString subscriptionIcon() const;
    QString subscriptionColour() const;
    QString notice() const { return m_notice; }

    // The power button.
    Q_INVOKABLE void vpn();
    // Re-reads the document, the selection and the connection state and refreshes the screen.
    Q_INVOKABLE void getConfigs();
    Q_INVOKABLE void showAlert(const QString& buttonText, const QString& message,
                               const QString& icon, const QString& kind);
    // The configuration refresh, then a re-read.
    Q_INVOKABLE void uPDATE(bool force);
    // The reload button.
    Q_INVOKABLE void uPDATEBUTTON();
    // The back request: the screen stays; a second request within a second ends the program.
    Q_INVOKABLE void willPop();

    // The other buttons.
    Q_INVOKABLE void openSubscription();
    Q_INVOKABLE void openLogs();
    Q_INVOKABLE void openMenu();
    Q_INVOKABLE void openLocation();
    Q_INVOKABLE void openServers();

    // One beat of the periodic re-read (the timer calls it every second).
    void tick();
    // The application went to the front (Qt::ApplicationActive) or away from it.
    void applicationStateChanged(Qt::ApplicationState state);
    // True while another screen is open over this one: the screen then waits (no re-reads,
    // no forced refreshes, no cards over the other screen) and re-reads once it is back on top.
    bool covered() const;

signals:
    void changed();

private:
    // How a connect or disconnect action ended: normally, stopped before the guard (no network),
    // after a bridge failure, or with the screen gone.
    enum class Outcome { Done, Stopped, Failed, Gone };

    QCoro::Task<void> vpnFlow();
    QCoro::Task<Outcome> vpnSteps();
    QCoro::Task<void> getConfigsFlow();
    QCoro::Task<void> updateFlow(bool force);
    QCoro::Task<void> updateButtonFlow();
    QCoro::Task<void> reconnectAfterStop();
    QCoro::Task<void> closeErrorAlertLater(int generation);
    void forcedRefresh();
    // The navigator's top screen changed: pause under another screen, resume when back on top.
    void coverChanged();
    void resumeTicker();
    void report(const QString& status, const std::string& serverId);
    void removeConnectedRecord();
    QString loc(const char* key) const;
    QString automaticChoiceText() const;
    void openFromHome(const QString& name);
    // The supervisor moved the connection or gave it up: say so for a while and re-read.
    void showNotice(const QString& text);
    QCoro::Task<void> clearNoticeLater(int generation);

    ConnectionServices m_services;
    ServerManager m_servers;
    std::shared_ptr<SendServerStatus> m_status;
    std::string m_ownVersion;
    QTimer m_ticker;

    QString m_pageKey;
    QString m_subscriber = QStringLiteral("false");
    QString m_waiting = QStringLiteral("false");
    int m_testMinutes = 0;
    QString m_connected = QStringLiteral("false");
    QString m_payment = QStringLiteral("true");
    QString m_subscriptionLabel;
    QString m_locationLabel;
    QString m_serverLabel;
    QString m_labelColor = QStringLiteral("GOLD");
    QString m_purchaseChannel = QStringLiteral("N");
    QString m_updateAddress;
    QString m_testConsumption;
    QString m_reloadFlag = QStringLiteral("N");
    QString m_logFlag = QStringLiteral("N");
    bool m_ready = true;
    bool m_appActive = true;
    bool m_paused = false;
    bool m_alertOpen = false;
    int m_alertGeneration = 0;
    bool m_updating = false;
    int64_t m_lastRefreshSecond = 0;
    std::optional<qint64> m_backDeadline;
    QString m_notice;
    int m_noticeGeneration = 0;
    // Until then a re-read that finds no running core still shows the connection this screen
    // started: the host answers Start before its core is up.
    std::optional<qint64> m_startingUntil;
};

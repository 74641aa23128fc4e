#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <memory>

#include "connection/connection_services.h"

class RequestCanceller;

// The location screen: the address under which the service sees the client, with its country,
// city, region and ISP.
class LocationState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(QString ip READ ip NOTIFY changed)
    Q_PROPERTY(QString country READ country NOTIFY changed)
    Q_PROPERTY(QString city READ city NOTIFY changed)
    Q_PROPERTY(QString region READ region NOTIFY changed)
    Q_PROPERTY(QString isp READ isp NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
    explicit LocationState(ConnectionServices services, QObject* parent = nullptr);
    // Closing the screen cancels a pending request; its answer is dropped without an alert.
    ~LocationState() override;

    QString ip() const { return m_ip; }
    QString country() const { return m_country; }
    QString city() const { return m_city; }
    QString region() const { return m_region; }
    QString isp() const { return m_isp; }
    bool loading() const { return m_loading; }

    Q_INVOKABLE void start();
    // Asks the service and fills the values; a failure shows the retry card.
    QCoro::Task<void> whois();
    Q_INVOKABLE void goHome();
    Q_INVOKABLE void willPop();

signals:
    void changed();

private:
    void showFailure();

    ConnectionServices m_services;
    QString m_ip = QStringLiteral("-");
    QString m_country = QStringLiteral("-");
    QString m_city = QStringLiteral("-");
    QString m_region = QStringLiteral("-");
    QString m_isp = QStringLiteral("-");
    bool m_loading = true;
    bool m_alive = true;
    std::shared_ptr<RequestCanceller> m_canceller;
};

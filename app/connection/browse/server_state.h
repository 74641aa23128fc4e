#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <memory>
#include <nlohmann/json.hpp>

#include "connection/browse/refresh_alert.h"
#include "connection/connection_services.h"
#include "connection/server_manager.h"

class FlagCache;

// The server list: the offered servers grouped by category, automatic mode first, and the
// user's choice for the next connection.
class ServerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(QVariantList cards READ cards NOTIFY listChanged)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY listChanged)
    Q_PROPERTY(QString chosenId READ chosenId NOTIFY listChanged)
    Q_PROPERTY(bool autoSelected READ autoSelected NOTIFY listChanged)
    Q_PROPERTY(QString openGroup READ openGroup NOTIFY listChanged)
    Q_PROPERTY(QString imageBase READ imageBase NOTIFY listChanged)
    Q_PROPERTY(bool reloadVisible READ reloadVisible NOTIFY listChanged)
    Q_PROPERTY(bool updating READ updating NOTIFY updatingChanged)
    Q_PROPERTY(bool guideOpen READ guideOpen NOTIFY guideOpenChanged)
    Q_PROPERTY(QVariantList guideRows READ guideRows CONSTANT)
    Q_PROPERTY(bool alertOpen READ alertOpen NOTIFY alertOpenChanged)
    Q_PROPERTY(int flagRevision READ flagRevision NOTIFY flagRevisionChanged)

public:
    using Json = nlohmann::ordered_json;

    ServerState(ConnectionServices services, std::shared_ptr<FlagCache> flags,
                QObject* parent = nullptr);
    ~ServerState() override;

    QVariantList cards() const { return m_cards; }
    bool isEmpty() const;
    QString chosenId() const { return m_chosenId; }
    bool autoSelected() const { return m_chosenId == QLatin1String("0"); }
    QString openGroup() const { return m_openGroup; }
    QString imageBase() const { return m_imageBase; }
    bool reloadVisible() const { return m_reloadFlag == QLatin1String("Y"); }
    bool updating() const { return m_updating; }
    bool guideOpen() const { return m_guideOpen; }
    static QVariantList guideRows();
    bool alertOpen() const { return m_alert.isOpen(); }
    int flagRevision() const;
    const Json& groups() const { return m_groups; }

    // The view is up: first read, the refresh, and the re-read ticker.
    Q_INVOKABLE void start();
    // The ticker's step: re-reads when more than 5 seconds have passed since the last re-read.
    Q_INVOKABLE void tick();
    // The application came back to the foreground.
    Q_INVOKABLE void resumed();

    // Re-reads the document and the ping list and refreshes the list.
    Q_INVOKABLE void getConfigs();
    QCoro::Task<void> setCustomSelectedServer(QString id);
    Q_INVOKABLE void pick(const QString& id);
    QCoro::Task<void> uPDATE();
    QCoro::Task<void> uPDATEBUTTON();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void showDataAlert();
    Q_INVOKABLE void closeDataAlert();
    // A group card was tapped.
    Q_INVOKABLE void toggleGroup(const QString& name);
    // The back button: a fresh home screen.
    Q_INVOKABLE void goHome();
    // The address of a flag image for an entry's `icon`, or the placeholder until it is loaded.
    Q_INVOKABLE QString flagSource(const QString& icon) const;

signals:
    void listChanged();
    void updatingChanged();
    void guideOpenChanged();
    void alertOpenChanged();
    void flagRevisionChanged();

private:
    void rebuild();
    QCoro::Task<void> returnHome(QString reason);

    ConnectionServices m_services;
    std::shared_ptr<FlagCache> m_flags;
    ServerManager m_servers;
    RefreshAlert m_alert;
    QTimer m_ticker;

    Json m_groups = Json::object();
    QVariantList m_cards;
    QString m_imageBase;
    QString m_reloadFlag = QStringLiteral("N");
    QString m_chosenId = QStringLiteral("0");
    QString m_openGroup;
    bool m_updating = false;
    bool m_guideOpen = false;
    qint64 m_lastRefreshSecond = 0;
};

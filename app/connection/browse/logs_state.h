#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include "connection/browse/log_lines_model.h"
#include "connection/browse/refresh_alert.h"
#include "connection/connection_services.h"

// The log viewer: follows the tail of the core's log file once a second while a connection
// writes it; lines can be copied, the file emptied, the following paused.
class LogsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged)
    // The same lines as the view's model, changed in place.
    Q_PROPERTY(QAbstractItemModel* lineModel READ lineModel CONSTANT)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)
    Q_PROPERTY(bool reloadVisible READ reloadVisible NOTIFY reloadVisibleChanged)
    Q_PROPERTY(bool updating READ updating NOTIFY updatingChanged)
    Q_PROPERTY(bool alertOpen READ alertOpen NOTIFY alertOpenChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeFont READ noticeFont NOTIFY noticeChanged)

public:
    LogsState(ConnectionServices services, QObject* parent = nullptr);

    QStringList lines() const { return m_lines.lines(); }
    QAbstractItemModel* lineModel() { return &m_lines; }
    bool following() const { return m_following; }
    bool reloadVisible() const { return m_reloadFlag == QLatin1String("Y"); }
    bool updating() const { return m_updating; }
    bool alertOpen() const { return m_alert.isOpen(); }
    // The short "Copied" message at the bottom; empty when none is shown.
    QString notice() const { return m_notice; }
    QString noticeFont() const { return m_noticeFont; }
    int carriedSkip() const { return m_skip; }

    // The view is up: reload flag, following, first read, the ticker.
    QCoro::Task<void> open();
    Q_INVOKABLE void start();
    // The ticker's step: a read when the second has changed since the last one.
    Q_INVOKABLE void tick();
    Q_INVOKABLE void resumed();

    // Reads the log file into the lines (only while following).
    QCoro::Task<void> getConfigs();
    QCoro::Task<void> toggleFollow();
    Q_INVOKABLE void followButton();
    // The clear button: the file is emptied; the lines stay until the next read.
    QCoro::Task<void> clearLog();
    Q_INVOKABLE void clearButton();
    Q_INVOKABLE void _copyToClipboard(const QString& line);
    QCoro::Task<void> uPDATEBUTTON();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void goHome();
    // The back request: a fresh home screen.
    Q_INVOKABLE void willPop();

signals:
    void linesChanged();
    void followingChanged();
    void reloadVisibleChanged();
    void updatingChanged();
    void alertOpenChanged();
    void noticeChanged();

private:
    void setLines(const QStringList& lines);
    QCoro::Task<void> hideNoticeLater(int generation);

    ConnectionServices m_services;
    RefreshAlert m_alert;
    QTimer m_ticker;

    LogLinesModel m_lines;
    int m_skip = 0;
    bool m_following = false;
    QString m_reloadFlag = QStringLiteral("N");
    bool m_updating = false;
    bool m_reading = false;
    qint64 m_lastReadSecond = 0;
    QString m_notice;
    QString m_noticeFont;
    int m_noticeGeneration = 0;
};

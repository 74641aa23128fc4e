#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QProcess;

struct ExitServerInfo {
    quint16 port = 0;
    QString uuid;
    qint64 pid = 0;
};

// Local v2ray VMess servers on loopback ports, one process each, configured on stdin so that no
// credential touches the disk. The processes end with this object, and with this process even
// when it is killed (the kernel signals them when their parent dies).
class ExitServers : public QObject {
    Q_OBJECT
public:
    explicit ExitServers(QString program, QObject* parent = nullptr);
    ~ExitServers() override;

    // Starts `count` servers and waits until each accepts connections. On failure every server
    // started so far is stopped and `error` says why.
    bool start(int count, QString* error);
    void stop();

    const QList<ExitServerInfo>& servers() const { return m_info; }

private:
    bool startOne(QString* error);

    QString m_program;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QList<ExitServerInfo> m_info;
};

#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

// The channel between the running copy of the program and a second launch: one request line
// ("show" or "status"), one answer line, on a local socket only this user can reach.

// The running copy's side.
class InstanceServer final : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> show;           // show and raise the window
        std::function<std::string()> status;  // "disconnected" or "connected to NAME"
    };

    explicit InstanceServer(Handlers handlers, QObject* parent = nullptr);

    // Listens on `name`, first removing a stale socket of this user's there (the caller holds
    // the single-instance guard, so no live copy owns it). False when something else is there or
    // the socket cannot be made; errorString() says why.
    bool listen(const QString& name);
    QString errorString() const { return m_error; }

private:
    void onConnection();
    std::string answer(const QByteArray& request);

    Handlers m_handlers;
    QLocalServer m_server;
    QString m_error;
};

// The second launch's side: sends `request` to the running copy and returns its answer line
// (without the line end). Waits up to `timeoutMs` for a copy that is still starting up.
struct InstanceReply {
    enum class Kind { Answered, NoSocket, NotOwn, NoAnswer };
    Kind kind = Kind::NoAnswer;
    std::string line;
};
InstanceReply askRunningInstance(const QString& name, const std::string& request, int timeoutMs);

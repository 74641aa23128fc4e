#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "connection/connection_services.h"

// One answer of an account endpoint, read the way the account screens read it.
struct AccountAnswer {
    enum class Kind {
        Failed,    // no usable answer: transport, time-out, bad status, undecodable, fields missing
        Refused,   // STATUS other than "SUC"; `message` is the service's
        Accepted,  // STATUS "SUC"
    };
    Kind kind = Kind::Failed;
    QString message;
    std::string token;
};

// Posts an account form (fields coded by the request frame, TOKEN sent empty) and reads STATUS
// and MESSAGE, and TOKEN when `withToken`, each of which must be text. Never throws.
QCoro::Task<AccountAnswer> postAccountForm(ServiceClient& service, std::string path,
                                           std::vector<std::pair<std::string, std::string>> form,
                                           bool withToken);

// The account screens' message card: the translated "Confirm" button, the error-outline icon, a
// barrier that does not dismiss it, and back requests held while it is shown.
void showAccountMessage(const AppServices& services, const QString& message);

// The forced configuration refresh, repeated while it fails and `retries` (a count kept for the
// whole process by the calling screen type) is below 5; each repetition uses one up. Stops with
// false when the screen has gone.
QCoro::Task<bool> refreshWithRetries(ConnectionServices services, QPointer<QObject> screen,
                                     int& retries);

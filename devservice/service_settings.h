#pragma once

#include <QString>
#include <QStringList>

// What the running service knows about itself, fixed at start.
struct ServiceSettings {
    QString baseUrl;  // the main URL, ending with "/"
    QString webBase;  // base of the web pages (MAIN_CONFIG URL), ending with "/"
    QString flagsDir;
    quint16 socksPort = 10808;
    QStringList dnsServers = {QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8")};
    int testHours = 24;  // test period of a new account
};

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The command line of tovren-devservice.
struct Options {
    quint16 port = 0;  // 0: a free port
    bool plain = false;
    QString certFile, keyFile;
    QString stateDir;  // empty: a fresh temporary folder, removed at exit
    QString documentFile;
    QString flagsDir;
    QString v2ray = QStringLiteral("v2ray");
    int exitServers = 0;
    quint16 socksPort = 10808;
    int testHours = 24;
    bool testControls = false;
    bool verbose = false;
};

// The options, or nullopt with `error` set (or `helpText` set when help was asked for).
std::optional<Options> parseOptions(const QStringList& arguments, QString* error,
                                    QString* helpText);

/*
 * Turns the command line into a checked Options value. Parsing comes first, then the help request,
 * then number ranges, and last the rules that tie options together. Each failure returns nullopt
 * with a message, and help returns nullopt with only the help text set, which is how main tells
 * the two apart.
 */
#include "options.h"

#include <QCommandLineParser>

#ifndef TOVREN_DEFAULT_FLAGS_DIR
// Without a build-time definition the flags folder is empty unless --flags names one.
#define TOVREN_DEFAULT_FLAGS_DIR ""
#endif

namespace {

// An option that is not set counts as success and leaves `out` alone, so the caller's initial
// value serves as the default. Both limits are inclusive.
bool readNumber(const QCommandLineParser& p, const QString& name, int min, int max, int* out,
                QString* error) {
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const int n = p.value(name).toInt(&ok);
    if (!ok || n < min || n > max) {
        *error = QStringLiteral("--%1 must be a number from %2 to %3").arg(name).arg(min).arg(max);
        return false;
    }
    *out = n;
    return true;
}

}  // namespace

std::optional<Options> parseOptions(const QStringList& arguments, QString* error,
                                    QString* helpText) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "A local stand-in of the Tovren subscription service. Listens on 127.0.0.1 only and "
        "prints its base address (the main URL) as the first line of output."));
    const QCommandLineOption help(QStringList{"h", "help"}, QStringLiteral("Show this help."));
    p.addOption(help);
    p.addOptions({
        {"port", "Port to listen on; 0 picks a free one (default 0).", "N"},
        {"cert", "Server certificate (PEM) for HTTPS.", "FILE"},
        {"key", "Private key (PEM) of the certificate.", "FILE"},
        {"plain", "Plain HTTP instead of HTTPS (loopback only, like everything here)."},
        {"state", "Folder for the SQLite database; a fresh temporary folder when absent.", "DIR"},
        {"exit-servers", "Start N local v2ray VMess exit servers (default 0).", "N"},
        {"v2ray", "The v2ray program (default: v2ray from PATH).", "PATH"},
        {"socks-port",
         "SOCKSPORT handed to clients; their configurations listen there (default 10808).", "N"},
        {"test-hours", "Length of the test period of a new account in hours (default 24).", "N"},
        {"document", "JSON object merged over every configuration document served.", "FILE"},
        {"flags", "Folder of the flag images served under Libs/Flag/.", "DIR"},
        {"test-controls", "Enable the scenario controls under control/."},
        {"verbose", "Log each request (method, path, status; never tokens) to standard error."},
    });
    // parse() reports errors to the caller, where process() would print them and end the program
    // itself; main can thus choose the exit code.
    if (!p.parse(arguments)) {
        *error = p.errorText();
        return std::nullopt;
    }
    // Checked before the values, so --help works beside an out-of-range number or without
    // certificates. An unknown option has already failed above.
    if (p.isSet(help)) {
        *helpText = p.helpText();
        return std::nullopt;
    }
    if (!p.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(p.positionalArguments().first());
        return std::nullopt;
    }

    Options o;
    // Read as int so that the range check sees the full number; 70000 is refused rather than
    // wrapped into quint16. `socks` starts from the default so that an absent option keeps it.
    int port = 0, socks = o.socksPort;
    // The chain stops at the first bad option, so `error` describes that one. The test period is
    // capped at 24 * 365 = 8760 hours.
    if (!readNumber(p, "port", 0, 65535, &port, error) ||
        !readNumber(p, "exit-servers", 0, 16, &o.exitServers, error) ||
        !readNumber(p, "socks-port", 1, 65535, &socks, error) ||
        !readNumber(p, "test-hours", 0, 24 * 365, &o.testHours, error))
        return std::nullopt;
    o.port = static_cast<quint16>(port);
    o.socksPort = static_cast<quint16>(socks);
    o.plain = p.isSet("plain");
    o.certFile = p.value("cert");
    o.keyFile = p.value("key");
    o.stateDir = p.value("state");
    o.documentFile = p.value("document");
    o.flagsDir = p.isSet("flags") ? p.value("flags") : QString::fromUtf8(TOVREN_DEFAULT_FLAGS_DIR);
    // Guarded because value() would return an empty string for an absent option and overwrite the
    // default program name.
    if (p.isSet("v2ray"))
        o.v2ray = p.value("v2ray");
    o.testControls = p.isSet("test-controls");
    o.verbose = p.isSet("verbose");
    if (o.plain && (!o.certFile.isEmpty() || !o.keyFile.isEmpty())) {
        *error = QStringLiteral("--plain takes no --cert or --key");
        return std::nullopt;
    }
    // HTTPS is the default, so a command line with neither --plain nor both files ends here.
    if (!o.plain && (o.certFile.isEmpty() || o.keyFile.isEmpty())) {
        *error = QStringLiteral("HTTPS needs --cert and --key (or use --plain)");
        return std::nullopt;
    }
    return o;
}

/*
 * Runs v2ray child processes as exit servers on loopback, each with its own port and uuid.
 * startOne() starts a process, passes the configuration through stdin and blocks until the port
 * accepts connections; only then are the process and its details stored, at the same index in
 * m_processes and m_info. start() is all or nothing, and stop() ends whatever is stored.
 */
#include "exit_servers.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>
#include <cstdio>

#include "core_config.h"

namespace {

constexpr int kStartAttempts = 3;
constexpr int kReadyTimeoutMs = 10000;
constexpr qsizetype kKeptOutput = 4096;

// Port 0 lets the system choose. The probe closes on return, which frees the port for v2ray.
quint16 freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Waits at most 200 ms; a refused connection returns sooner, so the caller has to pause between
// tries.
bool accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    const bool ok = socket.waitForConnected(200);
    socket.abort();
    return ok;
}

}  // namespace

ExitServers::ExitServers(QString program, QObject* parent)
    : QObject(parent), m_program(std::move(program)) {}

ExitServers::~ExitServers() {
    stop();
}

// A count of 0 starts nothing and succeeds. The caller may pass a null error, but startOne()
// writes to its pointer unchecked, hence lastError.
bool ExitServers::start(int count, QString* error) {
    for (int i = 0; i < count; ++i) {
        QString lastError;
        bool started = false;
        // The free port may be taken between the probe and v2ray's bind; try another then.
        for (int attempt = 0; attempt < kStartAttempts && !started; ++attempt)
            started = startOne(&lastError);
        if (!started) {
            stop();
            if (error)
                *error = lastError;
            return false;
        }
    }
    return true;
}

bool ExitServers::startOne(QString* error) {
    const quint16 port = freeLoopbackPort();
    if (port == 0) {
        *error = QStringLiteral("no free loopback port");
        return false;
    }
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    const pid_t parentPid = ::getpid();
    // Runs in the child between fork and exec, so only async-signal-safe calls belong here. Linux
    // ties the death signal to the thread that forked, so start() must be called from a thread
    // that lives as long as the servers should.
    process->setChildProcessModifier([parentPid] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parentPid)
            ::_exit(1);  // the parent died before prctl took effect
    });
    // Shared with the lambda below, which goes on collecting output after this method has
    // returned.
    auto output = std::make_shared<QByteArray>();
    QProcess* raw = process.get();
    connect(raw, &QProcess::readyReadStandardOutput, this, [raw, output] {
        output->append(raw->readAllStandardOutput());
        if (output->size() > kKeptOutput)
            output->remove(0, output->size() - kKeptOutput);
    });
    process->start(m_program, {QStringLiteral("-config"), QStringLiteral("stdin:")});
    if (!process->waitForStarted(5000)) {
        *error = QStringLiteral("cannot start %1: %2").arg(m_program, process->errorString());
        return false;
    }
    process->write(QByteArray::fromStdString(coreconfig::exitServer(port, uuid).dump()));
    // Closing the channel after the pending data marks the end of stdin, which v2ray needs to know
    // the configuration is complete.
    process->closeWriteChannel();

    QElapsedTimer waited;
    waited.start();
    while (!accepts(port)) {
        // A process that has ended, for example because its port was taken, fails at once instead
        // of using up the ten seconds.
        if (process->state() == QProcess::NotRunning || waited.elapsed() > kReadyTimeoutMs) {
            process->kill();
            process->waitForFinished(2000);
            output->append(process->readAllStandardOutput());
            *error = QStringLiteral("v2ray exit server on port %1 did not come up: %2")
                         .arg(port)
                         .arg(QString::fromLocal8Bit(*output).trimmed());
            return false;
        }
        // Serves as the pause between tries and lets QProcess notice output and exit without a
        // running event loop.
        process->waitForReadyRead(100);
    }
    // Connected only once the server is up, so failed attempts do not print this message.
    connect(raw, &QProcess::finished, this, [port](int code) {
        std::fprintf(stderr, "exit server on port %u ended (code %d)\n", unsigned(port), code);
    });
    m_info.push_back({port, uuid, process->processId()});
    m_processes.push_back(std::move(process));
    return true;
}

void ExitServers::stop() {
    for (auto& process : m_processes) {
        // Disconnecting first keeps an intended shutdown from being reported as an exit server
        // that ended.
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning)
            continue;
        // Asks politely, waits up to 3 seconds, then kills. Servers are stopped one after another,
        // so the waits can add up.
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    m_processes.clear();
    m_info.clear();
}

// The tunnel end to end, in three network namespaces the test makes itself:
//
//   client 198.18.0.2 ── 198.18.0.1 exit 198.18.1.1 ── 198.18.1.2 web
//
// "client" runs the real libtundra (Debian's v2ray as the core, tundra-tun as the tunnel) in a
// small stand-in for the program. Its only link leads to "exit", which does not forward packets
// and runs a v2ray VMess server known by a name that only the DNS server in "exit" can answer.
// "web" runs a web server, a DNS server that knows the web server's name, and a UDP echo; it is
// reachable only from "exit". So a plain curl in "client" that gets the page proves that TCP
// and DNS went through the tunnel and the core, and the core reached its server by name.
//
// Needs root (namespaces, a TUN device); skipped with a message otherwise.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include "host_root.h"

namespace {

constexpr char kPage[] = "the page behind the tunnel\n";
constexpr char kServerName[] = "vpn.tovren.test";
constexpr char kWebName[] = "www.tovren.test";
constexpr char kExcluded[] = "10.0.0.0/8,172.16.0.0/12";

struct Run {
    int code = -1;
    QString out;
};

Run run(const QString& program, const QStringList& args, int timeoutMs = 30000,
        const QByteArray& input = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted())
        return {};
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, "timed out: " + program + " " + args.join(' ')};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAll())};
}

Run sh(const QString& script) {
    return run("/bin/sh", {"-ec", script});
}

QByteArray base64(const QByteArray& s) {
    return s.toBase64();
}

}  // namespace

class TunnelTest : public QObject {
    Q_OBJECT

private:
    QString m_client, m_exit, m_web;
    QString m_uuid;
    QTemporaryDir m_dir;
    QList<QProcess*> m_services;
    QString m_before;  // the client's network state before any tunnel

    // Runs a command in a namespace.
    Run in(const QString& ns, const QStringList& command, int timeoutMs = 30000) {
        return run("ip", QStringList{"netns", "exec", ns} + command, timeoutMs);
    }

    void service(const QString& ns, const QStringList& command, const QByteArray& input = {}) {
        auto* p = new QProcess(this);
        p->setStandardOutputFile(QProcess::nullDevice());
        // The web server logs every request; the others speak only of trouble.
        if (command.first() == "python3")
            p->setStandardErrorFile(QProcess::nullDevice());
        else
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start("ip", QStringList{"netns", "exec", ns} + command);
        QVERIFY2(p->waitForStarted(), qPrintable(command.join(' ')));
        if (!input.isEmpty())
            p->write(input);
        p->closeWriteChannel();
        m_services << p;
    }

    // Everything of the client that the tunnel may touch, as text.
    QString clientState() {
        const Run r = in(m_client, {"sh", "-c",
                                    "ip -4 rule; ip -6 rule; ip -4 route show table all; "
                                    "ip -6 route show table all; ip -o addr; ip -o link; "
                                    "cat /etc/resolv.conf"});
        return r.out;
    }

    // Processes living in the client namespace (the stand-in, the core, the tunnel).
    QList<qint64> clientProcesses() {
        struct stat ns {};
        QList<qint64> out;
        if (::stat(qPrintable("/run/netns/" + m_client), &ns) != 0)
            return out;
        const QString want = QStringLiteral("net:[%1]").arg(ns.st_ino);
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool numeric = false;
            const qint64 pid = entry.toLongLong(&numeric);
            char target[64] = {};
            const ssize_t n = numeric ? ::readlink(qPrintable("/proc/" + entry + "/ns/net"), target,
                                                   sizeof target - 1)
                                      : -1;
            if (n > 0 && want == QString::fromLatin1(target, static_cast<int>(n)))
                out << pid;
        }
        return out;
    }

    // The process of ours in the client whose program file is `name`.
    QList<qint64> clientProcessesOf(const QString& name) {
        QList<qint64> out;
        for (const qint64 pid : clientProcesses())
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid))
                    .symLinkTarget()
                    .endsWith("/" + name))
                out << pid;
        return out;
    }

    QByteArray coreConfig(const QByteArray& server = kServerName) const {
        // No "udp" on the SOCKS inbound: the library must turn it on for the tunnel's UDP.
        return base64(
            "{\"log\":{\"loglevel\":\"warning\"},\"inbounds\":[{\"listen\":\"127.0.0.1\",\"port\":"
            "10808,\"protocol\":\"socks\",\"settings\":{\"auth\":\"noauth\"}}],\"outbounds\":[{"
            "\"protocol\":\"vmess\",\"settings\":{\"vnext\":[{\"address\":\"" +
            server + "\",\"port\":10086,\"users\":[{\"id\":\"" + m_uuid.toLatin1() +
            "\",\"alterId\":0}]}]}}]}");
    }

    // A VMess server in "exit" listening on `address`, going out freely.
    QByteArray exitServerConfig(const QByteArray& address) const {
        return "{\"log\":{\"loglevel\":\"warning\"},\"inbounds\":[{\"listen\":\"" + address +
               "\",\"port\":10086,\"protocol\":\"vmess\",\"settings\":{\"clients\":[{\"id\":\"" +
               m_uuid.toLatin1() +
               "\",\"alterId\":0}]}}],\"outbounds\":[{\"protocol\":\"freedom\"}]}";
    }

    static QString tunnelArguments(const QString& socks = "127.0.0.1:10808",
                                   const QString& address = "10.255.0.2",
                                   const QString& gateway = "10.255.0.1",
                                   const QString& dns = "198.18.1.2",
                                   const QString& excluded = kExcluded, qint64 prefix = 30) {
        return QStringList{socks, address, gateway, dns, excluded, QString::number(prefix)}.join(
            '\t');
    }

    // tundra-tun on its own in the client namespace, its lifeline on its standard input
    // (passed on as descriptor 3); `options` come after the common ones (a later --socks wins).
    // True once it said "ready".
    bool startTunAlone(QProcess& tun, const QString& options) {
        tun.setProcessChannelMode(QProcess::MergedChannels);
        tun.start("ip", {"netns", "exec", m_client, "sh", "-c",
                         QString("exec 3<&0 </dev/null; TUNDRA_LIFELINE_FD=3 exec %1 --socks "
                                 "127.0.0.1:10808 --address 10.255.0.2/30 --peer 10.255.0.1 "
                                 "--dns 198.18.1.2 %2")
                             .arg(TUNDRA_TUN_PROGRAM, options)});
        if (!tun.waitForStarted())
            return false;
        QByteArray said;
        QElapsedTimer t;
        t.start();
        while (!said.contains("ready") && tun.state() != QProcess::NotRunning &&
               t.elapsed() < 10000) {
            tun.waitForReadyRead(100);
            said += tun.readAll();
        }
        said += tun.readAll();
        if (!said.contains("ready"))
            qWarning("tundra-tun said: %s", said.constData());
        return said.contains("ready");
    }

    // The stand-in program in the client namespace, driven line by line.
    struct Host {
        QProcess process;
        bool start(const QString& ns, const QStringList& prefix = {}) {
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.start("ip", QStringList{"netns", "exec", ns} + prefix +
                                    QStringList{QString(TUNNEL_HOST)});
            return process.waitForStarted();
        }
        QString ask(const QString& line, int timeoutMs = 40000) {
            process.write(line.toUtf8() + "\n");
            QElapsedTimer t;
            t.start();
            while (!process.canReadLine() && t.elapsed() < timeoutMs)
                process.waitForReadyRead(100);
            return QString::fromUtf8(process.readLine()).trimmed();
        }
        QString next(int timeoutMs = 5000) { return ask(QString(), timeoutMs); }
        ~Host() {
            if (process.state() != QProcess::NotRunning) {
                process.closeWriteChannel();
                if (!process.waitForFinished(8000)) {
                    process.kill();
                    process.waitForFinished();
                }
            }
        }
    };

    // "start" answers two lines; gives them as "xray: ..., tun: ...".
    static QPair<QString, QString> startBoth(Host& host, const QString& config,
                                             const QString& tunnel) {
        host.process.write(("start " + config + "\t" + tunnel + "\n").toUtf8());
        QString xray, tun;
        for (int i = 0; i < 2; ++i) {
            QElapsedTimer t;
            t.start();
            while (!host.process.canReadLine() && t.elapsed() < 40000)
                host.process.waitForReadyRead(100);
            const QString line = QString::fromUtf8(host.process.readLine()).trimmed();
            if (line.startsWith("xray "))
                xray = line.mid(5);
            else if (line.startsWith("tun "))
                tun = line.mid(4);
        }
        return {xray, tun};
    }

    // Core and tunnel started together, as the program does; "" when both answered "OK".
    QString connectBoth(Host& host) {
        const auto [xray, tun] = startBoth(host, coreConfig(), tunnelArguments());
        return xray == "OK" && tun == "OK" ? QString() : "xray: " + xray + ", tun: " + tun;
    }

    Run curlPage() {
        return in(m_client, {"env", "-i", "PATH=/usr/bin:/bin", "curl", "-sS", "--max-time", "15",
                             QStringLiteral("http://%1/").arg(kWebName)});
    }

    Run udpExchange() {
        const QString script =
            "import socket,sys\n"
            "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
            "s.settimeout(5)\n"
            "for attempt in range(3):\n"
            "    s.sendto(b'echo through the tunnel',('198.18.1.2',7))\n"
            "    try:\n"
            "        print(s.recvfrom(2048)[0].decode()); sys.exit(0)\n"
            "    except socket.timeout:\n"
            "        pass\n"
            "sys.exit(1)\n";
        return in(m_client, {"python3", "-c", script});
    }

    // An A query for the web server's name over TCP to `server`; prints the address answered.
    Run dnsOverTcp(const QString& server) {
        const QString script =
            "import socket,struct,sys\n"
            "q=struct.pack('>HHHHHH',0x7476,0x0100,1,0,0,0)\n"
            "q+=b''.join(bytes([len(p)])+p.encode() for p in sys.argv[2].split('.'))+b'\\0'\n"
            "q+=struct.pack('>HH',1,1)\n"
            "s=socket.create_connection((sys.argv[1],53),5)\n"
            "s.sendall(struct.pack('>H',len(q))+q)\n"
            "a=b''\n"
            "while len(a)<2 or len(a)<2+struct.unpack('>H',a[:2])[0]:\n"
            "    d=s.recv(4096)\n"
            "    if not d: sys.exit('closed')\n"
            "    a+=d\n"
            "print('.'.join(str(b) for b in a[-4:]))\n";
        return in(m_client, {"python3", "-c", script, server, kWebName});
    }

    // Polls until the client is back to its state before the tunnel and no process of ours is
    // left in it; gives the milliseconds it took, or -1.
    qint64 waitUntilRestored(qint64 limitMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() <= limitMs) {
            if (clientProcesses().isEmpty() && clientState() == m_before)
                return t.elapsed();
            QTest::qWait(50);
        }
        return -1;
    }

private slots:
    void initTestCase() {
        if (::geteuid() != 0)
            QSKIP("needs root: the tunnel test makes network namespaces and a TUN device");
        for (const char* tool : {"ip", "v2ray", "dnsmasq", "curl", "python3"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty() &&
                QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin"}).isEmpty())
                QSKIP(qPrintable(QString("needs %1 (scripts/install-deps installs it)").arg(tool)));
        }
        if (!QFile::exists("/dev/net/tun"))
            QSKIP("needs /dev/net/tun");
        QVERIFY(QFile::exists(TUNDRA_TUN_PROGRAM));
        QVERIFY(m_dir.isValid());

        const QString tag = QString::number(::getpid());
        m_client = "tvc" + tag;
        m_exit = "tvx" + tag;
        m_web = "tvw" + tag;
        m_uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const Run made = sh(QString(R"(
for ns in %1 %2 %3; do
  ip netns add $ns
  ip netns exec $ns sysctl -qw net.ipv6.conf.default.accept_dad=0 net.ipv6.conf.all.accept_dad=0
  ip -n $ns link set lo up
done
ip netns exec %2 sysctl -qw net.ipv4.ip_forward=0
ip -n %1 link add eth0 type veth peer name toclient netns %2
ip -n %2 link add toweb type veth peer name eth0 netns %3
ip -n %1 addr add 198.18.0.2/30 dev eth0 && ip -n %1 link set eth0 up
ip -n %2 addr add 198.18.0.1/30 dev toclient && ip -n %2 link set toclient up
ip -n %2 addr add 198.18.1.1/30 dev toweb && ip -n %2 link set toweb up
ip -n %3 addr add 198.18.1.2/30 dev eth0 && ip -n %3 link set eth0 up
ip -n %1 route add default via 198.18.0.1
mkdir -p /etc/netns/%1
printf 'nameserver 198.18.0.1\n' > /etc/netns/%1/resolv.conf
)")
                                .arg(m_client, m_exit, m_web));
        QVERIFY2(made.code == 0, qPrintable(made.out));

        QFile page(m_dir.filePath("index.html"));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(kPage);
        page.close();

        const QString dnsmasq =
            QStandardPaths::findExecutable("dnsmasq", {"/usr/sbin", "/usr/bin"});
        auto dns = [&](const QString& ns, const QString& listen, const QString& name) {
            service(ns, {dnsmasq, "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
                         "--no-hosts", "--user=root", "--pid-file", "--bind-interfaces",
                         "--listen-address=" + listen, "--address=/" + name + "/" + listen});
        };
        dns(m_exit, "198.18.0.1", kServerName);
        dns(m_web, "198.18.1.2", kWebName);
        service(m_web, {"python3", "-m", "http.server", "80", "--bind", "198.18.1.2", "--directory",
                        m_dir.path()});
        service(m_web, {"python3", "-c",
                        "import socket\n"
                        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                        "s.bind(('198.18.1.2',7))\n"
                        "while True:\n"
                        "    d,a=s.recvfrom(2048); s.sendto(d,a)\n"});
        service(m_exit, {"v2ray", "-config", "stdin:"}, exitServerConfig("198.18.0.1"));

        // The world works, and the page is out of the client's reach without the tunnel.
        QTRY_VERIFY_WITH_TIMEOUT(
            in(m_exit, {"curl", "-s", "--max-time", "2", "http://198.18.1.2/"}).out == kPage,
            10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            in(m_client,
               {"python3", "-c", "import socket;socket.create_connection(('198.18.0.1',10086),2)"})
                    .code == 0,
            10000);
        QVERIFY(curlPage().code != 0);
        m_before = clientState();
        QVERIFY(m_before.contains("nameserver 198.18.0.1"));
    }

    void cleanupTestCase() {
        for (QProcess* p : m_services) {
            p->kill();
            p->waitForFinished(3000);
        }
        if (!m_client.isEmpty()) {
            sh(QString("for ns in %1 %2 %3; do ip netns del $ns 2>/dev/null || true; done; "
                       "rm -rf /etc/netns/%1")
                   .arg(m_client, m_exit, m_web));
        }
    }

    // The whole path: the page by name over TCP, a UDP exchange, and an exact undo on stop.
    void carriesTrafficAndUndoesOnStop() {
        Host host;
        QVERIFY(host.start(m_client));
        const QString failed = connectBoth(host);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(host.ask("status"), QString("status 1 1"));

        // tundra-tun runs as every child of the library does: a clean environment, the read end
        // of its lifeline, and a keeper that watches it.
        const QList<qint64> tun = clientProcessesOf("tundra-tun");
        QCOMPARE(tun.size(), 1);
        QFile environ(QStringLiteral("/proc/%1/environ").arg(tun.first()));
        QVERIFY(environ.open(QIODevice::ReadOnly));
        QStringList names;
        for (const QByteArray& entry : environ.readAll().split('\0'))
            if (!entry.isEmpty())
                names << QString::fromUtf8(entry.left(entry.indexOf('=')));
        QVERIFY2(names.contains("TUNDRA_LIFELINE_FD") && names.contains("PATH"),
                 qPrintable(names.join(' ')));
        for (const QString& name : std::as_const(names))
            QVERIFY2(
                QStringList({"PATH", "HOME", "LANG", "LC_ALL", "LC_CTYPE", "TUNDRA_LIFELINE_FD"})
                    .contains(name),
                qPrintable("passed on to tundra-tun: " + name));
        bool watched = false;
        for (const qint64 keeper : clientProcessesOf("tundra-keeper")) {
            QFile info(QStringLiteral("/proc/%1/fdinfo/3").arg(keeper));
            watched =
                watched ||
                (info.open(QIODevice::ReadOnly) &&
                 info.readAll().contains("\nPid:\t" + QByteArray::number(tun.first()) + "\n"));
        }
        QVERIFY2(watched, "no keeper watches tundra-tun");

        const QString during = clientState();
        QVERIFY2(during.contains("nameserver 198.18.1.2"), qPrintable(during));
        QVERIFY2(during.contains("tovren0"), qPrintable(during));

        const Run page = curlPage();
        QVERIFY2(page.code == 0, qPrintable(page.out));
        QCOMPARE(page.out, QString(kPage));
        const Run udp = udpExchange();
        QVERIFY2(udp.code == 0, qPrintable(udp.out));
        QCOMPARE(udp.out.trimmed(), QString("echo through the tunnel"));

        QElapsedTimer t;
        t.start();
        QCOMPARE(host.ask("stop"), QString("stopped"));
        qInfo("stop took %lld ms", t.elapsed());
        QCOMPARE(host.ask("status"), QString("status 0 0"));
        QCOMPARE(clientState(), m_before);
        QVERIFY(curlPage().code != 0);
    }

    // The connection moved to another server the way the supervisor moves it (a start over the
    // running one): the tunnel stays up the whole time, so the machine's traffic never leaves in
    // clear. A capture on the client's only link during the move sees nothing but the two servers
    // and the look-up of the second server's name at the name server from before the tunnel.
    void movesToAnotherServerWithoutLeaving() {
        // Server A by address on a second address of "exit"; server B is the usual one, by name.
        const QString serverA = "198.18.3.1";
        Run added = in(m_exit, {"ip", "addr", "add", serverA + "/32", "dev", "toclient"});
        QVERIFY2(added.code == 0, qPrintable(added.out));
        const auto dropAddress = qScopeGuard([&] {
            in(m_exit, {"ip", "addr", "del", serverA + "/32", "dev", "toclient"});
        });
        QProcess serverProcess;
        serverProcess.setStandardOutputFile(QProcess::nullDevice());
        serverProcess.start("ip", {"netns", "exec", m_exit, "v2ray", "-config", "stdin:"});
        QVERIFY(serverProcess.waitForStarted());
        serverProcess.write(exitServerConfig(serverA.toLatin1()));
        serverProcess.closeWriteChannel();
        const auto endServerA = qScopeGuard([&] {
            serverProcess.kill();
            serverProcess.waitForFinished(3000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(
            in(m_client, {"python3", "-c",
                          "import socket;socket.create_connection(('" + serverA + "',10086),2)"})
                    .code == 0,
            10000);

        Host host;
        QVERIFY(host.start(m_client));
        auto [xray, tun] = startBoth(host, coreConfig(serverA.toLatin1()), tunnelArguments());
        QVERIFY2(xray == "OK" && tun == "OK", qPrintable(xray + " / " + tun));
        QCOMPARE(curlPage().out, QString(kPage));
        const QList<qint64> tunBefore = clientProcessesOf("tundra-tun");
        QCOMPARE(tunBefore.size(), 1);

        // Every IPv4 packet that leaves on the client's link, and IPv6 beyond link-local
        // multicast, as "protocol destination port".
        QProcess capture;
        capture.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        capture.start("ip",
                      {"netns", "exec", m_client, "python3", "-u", "-c",
                       "import socket,select,sys,struct\n"
                       "s=socket.socket(socket.AF_PACKET,socket.SOCK_RAW,socket.htons(3))\n"
                       "s.bind(('eth0',0))\n"
                       "print('listening',flush=True)\n"
                       "while True:\n"
                       "    r,_,_=select.select([s,sys.stdin],[],[])\n"
                       "    if sys.stdin in r: break\n"
                       "    d,a=s.recvfrom(65535)\n"
                       "    if a[2]!=socket.PACKET_OUTGOING: continue\n"
                       "    t=struct.unpack('!H',d[12:14])[0]\n"
                       "    if t==0x0800:\n"
                       "        h=(d[14]&15)*4; p=d[23]\n"
                       "        port=struct.unpack('!H',d[14+h+2:14+h+4])[0] if p in (6,17) "
                       "else 0\n"
                       "        print(p,socket.inet_ntoa(d[30:34]),port)\n"
                       "    elif t==0x86dd and d[38]!=0xff:\n"
                       "        print('ipv6',socket.inet_ntop(socket.AF_INET6,d[38:54]),0)\n"});
        QVERIFY(capture.waitForStarted());
        QVERIFY(capture.waitForReadyRead(5000));
        QCOMPARE(capture.readLine().trimmed(), QByteArray("listening"));

        // Programs keep talking to the web server all through the move (a UDP datagram every
        // 5 ms, a TCP connection every 50 ms): released for a moment, they would leave in clear.
        QProcess chatter;
        chatter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        chatter.start("ip", {"netns", "exec", m_client, "python3", "-c",
                             "import socket,time,sys,select\n"
                             "u=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                             "i=0\n"
                             "while not select.select([sys.stdin],[],[],0.005)[0]:\n"
                             "    i+=1\n"
                             "    try:\n"
                             "        u.sendto(b'x',('198.18.1.2',7))\n"
                             "        if i%10==0:\n"
                             "            t=socket.socket(); t.setblocking(False)\n"
                             "            t.connect_ex(('198.18.1.2',80)); t.close()\n"
                             "    except OSError:\n"
                             "        pass\n"});
        QVERIFY(chatter.waitForStarted());
        QTest::qWait(300);

        QElapsedTimer moving;
        moving.start();
        // B comes with DNS servers of its own (the host passes each server's): the running
        // tunnel takes them in place.
        std::tie(xray, tun) = startBoth(host, coreConfig(),
                                        tunnelArguments("127.0.0.1:10808", "10.255.0.2",
                                                        "10.255.0.1", "198.18.1.2,198.18.1.9"));
        qInfo("the move to the second server took %lld ms", moving.elapsed());
        QVERIFY2(xray == "OK" && tun == "OK", qPrintable(xray + " / " + tun));
        const QList<qint64> tunAfter = clientProcessesOf("tundra-tun");
        const QString resolvConf = in(m_client, {"cat", "/etc/resolv.conf"}).out;
        QVERIFY2(resolvConf.contains("nameserver 198.18.1.2\nnameserver 198.18.1.9"),
                 qPrintable(resolvConf));
        // B routed around the tunnel, A no longer.
        const QString rules = in(m_client, {"ip", "-4", "rule", "show"}).out;
        QVERIFY2(rules.contains("to 198.18.0.1 lookup main") && !rules.contains("to " + serverA),
                 qPrintable(rules));
        QTest::qWait(500);
        chatter.closeWriteChannel();
        QVERIFY(chatter.waitForFinished(5000));

        // The page by name through B alone: A is gone.
        serverProcess.kill();
        serverProcess.waitForFinished(3000);
        const Run page = curlPage();
        QVERIFY2(page.code == 0, qPrintable(page.out));
        QCOMPARE(page.out, QString(kPage));

        capture.closeWriteChannel();
        QVERIFY(capture.waitForFinished(5000));
        const QStringList seen =
            QString::fromLatin1(capture.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        const QStringList allowed = {"6 " + serverA + " 10086", "6 198.18.0.1 10086",
                                     "17 198.18.0.1 53"};
        QStringList leaked;
        for (const QString& packet : seen)
            if (!allowed.contains(packet) && !leaked.contains(packet))
                leaked << packet;
        QVERIFY2(leaked.isEmpty(), qPrintable("left the tunnel: " + leaked.join(", ")));
        // The capture saw the way to B, and B's name asked around the tunnel.
        QVERIFY2(seen.contains("6 198.18.0.1 10086") && seen.contains("17 198.18.0.1 53"),
                 qPrintable(seen.join(", ")));
        // The same tunnel all along: only the core was switched.
        QCOMPARE(tunAfter, tunBefore);

        QCOMPARE(host.ask("stop"), QString("stopped"));
        QCOMPARE(clientState(), m_before);
        QVERIFY(curlPage().code != 0);
    }

    // The real program connected through the tunnel ends on SIGTERM as on "Exit": the core and
    // the tunnel stopped by the program itself (not left to the clean-up that follows a killed
    // program), everything undone, no process of ours left in the client, exit code 0.
    void theProgramEndsInOrderOnSigterm() {
        HostRoot root;
        auto tovren =
            root.start({}, {"TOVREN_PROBE_ENDING=answer"}, {"ip", "netns", "exec", m_client});
        QVERIFY2(root.acceptProbe(), qPrintable(tovren->readAllStandardError()));
        QCOMPARE(root.call(QString::fromLatin1(bridge::kChannelName), "Start",
                           xrayStartArguments(coreConfig(), 10808, "198.18.1.2"))
                     .value("value"),
                 QJsonValue(true));
        QTRY_VERIFY_WITH_TIMEOUT(curlPage().out == kPage, 40000);
        QVERIFY(clientState() != m_before);

        QElapsedTimer t;
        t.start();
        ::kill(static_cast<pid_t>(tovren->processId()), SIGTERM);
        QCOMPARE(root.waitEvent("ending").value("running"), QJsonValue(false));
        QVERIFY(tovren->waitForFinished(5000));
        qInfo("SIGTERM in tunnel mode: exit code %d after %lld ms", tovren->exitCode(),
              t.elapsed());
        QCOMPARE(tovren->exitStatus(), QProcess::NormalExit);
        QCOMPARE(tovren->exitCode(), 0);
        const QString out = QString::fromUtf8(tovren->readAllStandardOutput());
        QVERIFY2(
            out.contains("Xray Stop Result: OK\n") && out.contains("Tun2Socks Stop Result: OK\n"),
            qPrintable(out));
        QVERIFY2(waitUntilRestored(3000) >= 0, qPrintable(clientState()));
        QVERIFY(curlPage().code != 0);
    }

    // The program killed outright: the tunnel undoes everything by itself and nothing of ours
    // stays; a new start afterwards works.
    void undoesAfterTheHostIsKilled() {
        {
            Host host;
            QVERIFY(host.start(m_client));
            const QString failed = connectBoth(host);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            QVERIFY(clientState() != m_before);
            ::kill(static_cast<pid_t>(host.process.processId()), SIGKILL);
            const qint64 took = waitUntilRestored(3000);
            qInfo("undone %lld ms after the host was killed", took);
            QVERIFY2(took >= 0, qPrintable(clientState()));
            host.process.waitForFinished();
        }
        Host again;
        QVERIFY(again.start(m_client));
        QElapsedTimer second;
        second.start();
        const QString failed = connectBoth(again);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        qInfo("a second start after the crash took %lld ms", second.elapsed());
        QCOMPARE(curlPage().out, QString(kPage));
        QCOMPARE(again.ask("stop"), QString("stopped"));
        QCOMPARE(clientState(), m_before);
    }

    // tundra-tun on its own with a lifeline (here its standard input, passed on as descriptor 3):
    // the end of the pipe alone makes it undo everything and exit cleanly.
    void undoesWhenItsLifelineCloses() {
        QProcess tun;
        QVERIFY(startTunAlone(tun, QString("--exclude %1").arg(kExcluded)));
        QVERIFY(clientState() != m_before);
        tun.closeWriteChannel();
        QVERIFY(tun.waitForFinished(3000));
        QCOMPARE(tun.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tun.exitCode(), 0);
        QCOMPARE(clientState(), m_before);
    }

    // The same destination twice (a range listed twice, two core servers on one address, a
    // server that is also the SOCKS host) is one rule: the kernel refuses a second one.
    void repeatedDestinationsAreOneRule() {
        QProcess tun;
        QVERIFY(startTunAlone(tun,
                              "--socks 198.18.1.2:10808 --exclude 10.0.0.0/8,10.0.0.0/8 "
                              "--bypass 198.18.1.2,192.0.2.7,192.0.2.7"));
        const QString rules = in(m_client, {"ip", "rule", "show"}).out;
        QCOMPARE(rules.count("to 10.0.0.0/8"), 1);
        QCOMPARE(rules.count("to 192.0.2.7"), 1);
        QCOMPARE(rules.count("to 198.18.1.2"), 1);
        tun.closeWriteChannel();
        QVERIFY(tun.waitForFinished(3000));
        QCOMPARE(tun.exitCode(), 0);
        QCOMPARE(clientState(), m_before);
    }

    // tundra-tun killed outright (no undo of its own): the next start finds its record and
    // undoes it before setting anything new.
    void recoversAfterTheTunnelIsKilled() {
        Host host;
        QVERIFY(host.start(m_client));
        const QString failed = connectBoth(host);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const Run pid = in(m_client, {"pidof", "tundra-tun"});
        QVERIFY2(pid.code == 0, qPrintable(pid.out));
        ::kill(static_cast<pid_t>(pid.out.trimmed().toLongLong()), SIGKILL);
        QTRY_COMPARE(host.ask("status"), QString("status 1 0"));
        QVERIFY(clientState() != m_before);  // rules, the IPv6 refusal and resolv.conf remain

        QCOMPARE(host.ask("tun " + tunnelArguments()), QString("tun OK"));
        QCOMPARE(curlPage().out, QString(kPage));
        QCOMPARE(host.ask("stop"), QString("stopped"));
        QCOMPARE(clientState(), m_before);
    }

    void refusesBadInput_data() {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("SOCKS address by name")
            << tunnelArguments("localhost:10808")
            << "the SOCKS address \"localhost:10808\" is not valid";
        QTest::newRow("SOCKS port out of range")
            << tunnelArguments("127.0.0.1:70000") << "the SOCKS address \"127.0.0.1:70000\"";
        QTest::newRow("malformed tunnel address")
            << tunnelArguments("127.0.0.1:10808", "10.255.0.256")
            << "the tunnel address \"10.255.0.256\" is not an IPv4 address";
        QTest::newRow("no gateway") << tunnelArguments("127.0.0.1:10808", "10.255.0.2", "")
                                    << "the tunnel gateway \"\" is not an IPv4 address";
        QTest::newRow("prefix 0") << tunnelArguments("127.0.0.1:10808", "10.255.0.2", "10.255.0.1",
                                                     "198.18.1.2", kExcluded, 0)
                                  << "the prefix length 0 is not between 1 and 32";
        QTest::newRow("prefix 33") << tunnelArguments("127.0.0.1:10808", "10.255.0.2", "10.255.0.1",
                                                      "198.18.1.2", kExcluded, 33)
                                   << "the prefix length 33 is not between 1 and 32";
        QTest::newRow("garbage in the excluded list")
            << tunnelArguments("127.0.0.1:10808", "10.255.0.2", "10.255.0.1", "198.18.1.2",
                               "10.0.0.0/8,banana")
            << "the excluded range \"banana\" is not an address range";
        QTest::newRow("DNS server by name")
            << tunnelArguments("127.0.0.1:10808", "10.255.0.2", "10.255.0.1", "dns.example")
            << "the DNS server \"dns.example\" is not an IP address";
        QTest::newRow("SOCKS port that never answers")
            << tunnelArguments("127.0.0.1:10809")
            << "the core's SOCKS port 127.0.0.1:10809 did not answer within 10 seconds";
    }

    void refusesBadInput() {
        QFETCH(QString, arguments);
        QFETCH(QString, error);
        Host host;
        QVERIFY(host.start(m_client));
        const QString answer = host.ask("tun " + arguments);
        QVERIFY2(answer.startsWith("tun The tunnel cannot start: ") && answer.contains(error),
                 qPrintable(answer));
        QCOMPARE(host.ask("status"), QString("status 0 0"));
        QCOMPARE(clientState(), m_before);
    }

    // A device of another program with our name: refused, and that device is left alone.
    void refusesADeviceNameInUse() {
        QCOMPARE(in(m_client, {"ip", "tuntap", "add", "dev", "tovren0", "mode", "tun"}).code, 0);
        const QString withForeignDevice = clientState();
        Host host;
        QVERIFY(host.start(m_client));
        const auto [xray, tun] = startBoth(host, coreConfig(), tunnelArguments());
        QCOMPARE(xray, QString("OK"));
        QVERIFY2(tun.contains("a network device named tovren0 already exists"), qPrintable(tun));
        QCOMPARE(host.ask("stop"), QString("stopped"));
        QCOMPARE(clientState(), withForeignDevice);
        QCOMPARE(in(m_client, {"ip", "link", "del", "tovren0"}).code, 0);
        QCOMPARE(clientState(), m_before);
    }

    // The way the package installs it: tundra-tun alone holds the network right (a file
    // capability) and the program runs as an ordinary user with a login session's runtime folder.
    void worksWithTheNetworkRightOnTheEngineOnly() {
        QTemporaryDir dir(QDir::tempPath() + "/tovren-right-XXXXXX");
        QVERIFY(dir.isValid());
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
        const QString built = QFileInfo(TUNDRA_TUN_PROGRAM).path();
        for (const char* name : {"libtundra.so", "tundra-tun", "tundra-keeper"})
            QVERIFY(QFile::copy(built + "/" + name, dir.filePath(name)));
        const Run granted = run("setcap", {"cap_net_admin+ep", dir.filePath("tundra-tun")});
        QVERIFY2(granted.code == 0, qPrintable(granted.out));
        const QString runtime = "/run/user/65534";
        const bool madeRuntime = !QFileInfo::exists(runtime);
        if (madeRuntime) {
            QVERIFY(QDir().mkpath(runtime));
            QVERIFY(::chown(qPrintable(runtime), 65534, 65534) == 0);
            QVERIFY(::chmod(qPrintable(runtime), 0700) == 0);
        }
        const auto removeRuntime = qScopeGuard([&] {
            if (madeRuntime)
                QDir(runtime).removeRecursively();
        });
        // The network right does not open files: a desktop's udev makes the TUN device node
        // readable and writable by everyone (mode 666), a bare container may not.
        struct stat node {};
        QVERIFY(::stat("/dev/net/tun", &node) == 0);
        const mode_t mode = node.st_mode & 07777;
        QVERIFY(::chmod("/dev/net/tun", mode | 0666) == 0);
        const auto restoreNode = qScopeGuard([mode] { ::chmod("/dev/net/tun", mode); });

        Host host;
        QVERIFY(host.start(m_client, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      "--inh-caps=-all", "env", "XDG_RUNTIME_DIR=" + runtime,
                                      "LD_LIBRARY_PATH=" + dir.path()}));
        // No systemd-resolved here and /etc/resolv.conf belongs to root: the machine keeps its
        // nameserver (the exit's, which knows only the VPN server's name; it is the VPN server's
        // address, too), DNS to it goes into the tunnel and is answered by the tunnel's server,
        // over UDP and TCP. The core's own connection to that address still goes around.
        QString failed = connectBoth(host);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString during = clientState();
        QVERIFY2(during.contains("nameserver 198.18.0.1") && !during.contains("198.18.1.2"),
                 qPrintable(during));
        QVERIFY2(during.contains("to 198.18.0.1 ipproto udp dport 53 lookup 7476"),
                 qPrintable(during));
        QCOMPARE(curlPage().out, QString(kPage));
        const Run tcp = dnsOverTcp("198.18.0.1");
        QVERIFY2(tcp.code == 0, qPrintable(tcp.out));
        QCOMPARE(tcp.out.trimmed(), QString("198.18.1.2"));
        // A move (here to the same server, given by name) keeps the tunnel, and tundra-tun asks
        // for the name around it although DNS to that nameserver is taken into the tunnel.
        const QList<qint64> tunnel = clientProcessesOf("tundra-tun");
        const auto [movedXray, movedTun] = startBoth(host, coreConfig(), tunnelArguments());
        QVERIFY2(movedXray == "OK" && movedTun == "OK", qPrintable(movedXray + " / " + movedTun));
        QCOMPARE(clientProcessesOf("tundra-tun"), tunnel);
        QCOMPARE(curlPage().out, QString(kPage));
        // A server with a DNS server of its own (the exit's, which knows only the VPN server's
        // name): the captured look-ups follow it, still through the same tunnel.
        const auto [dnsXray, dnsTun] =
            startBoth(host, coreConfig(),
                      tunnelArguments("127.0.0.1:10808", "10.255.0.2", "10.255.0.1", "198.18.0.1"));
        QVERIFY2(dnsXray == "OK" && dnsTun == "OK", qPrintable(dnsXray + " / " + dnsTun));
        QCOMPARE(clientProcessesOf("tundra-tun"), tunnel);
        const Run named = in(m_client, {"getent", "ahostsv4", kServerName});
        QVERIFY2(named.code == 0 && named.out.startsWith("198.18.0.1"), qPrintable(named.out));
        QCOMPARE(host.ask("stop"), QString("stopped"));
        QCOMPARE(clientState(), m_before);

        // A nameserver on this machine (a local cache) cannot be taken into the tunnel that way:
        // a clear refusal before anything changes.
        const QByteArray resolvConf = QFile::encodeName("/etc/netns/" + m_client + "/resolv.conf");
        QFile conf(resolvConf);
        QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write("nameserver 127.0.0.1\n");
        conf.close();
        const auto oldConf = qScopeGuard([&] {
            QFile back(resolvConf);
            if (back.open(QIODevice::WriteOnly | QIODevice::Truncate))
                back.write("nameserver 198.18.0.1\n");
        });
        const auto [xray, tun] = startBoth(host, coreConfig(), tunnelArguments());
        QCOMPARE(xray, QString("OK"));
        QVERIFY2(tun.contains("its nameserver 127.0.0.1 is a program on this machine"),
                 qPrintable(tun));
        QCOMPARE(host.ask("stop"), QString("stopped"));
        QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write("nameserver 198.18.0.1\n");
        conf.close();
        QCOMPARE(clientState(), m_before);

        // Where the user may write the DNS settings (here the namespace's own resolv.conf is
        // handed to them), the file is rewritten as with root.
        QVERIFY(::chown(resolvConf.constData(), 65534, 65534) == 0);
        const auto giveBack = qScopeGuard([&] { ::chown(resolvConf.constData(), 0, 0); });
        failed = connectBoth(host);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(in(m_client, {"pidof", "tundra-tun"}).code == 0);
        QVERIFY2(clientState().contains("nameserver 198.18.1.2"), qPrintable(clientState()));
        QCOMPARE(curlPage().out, QString(kPage));
        QCOMPARE(host.ask("stop"), QString("stopped"));
        QCOMPARE(clientState(), m_before);
    }

    // Without the network right the answer is a sentence that says how to grant it, never "OK".
    void refusesWithoutTheNetworkRight() {
        Host host;
        QVERIFY(host.start(m_client, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      "--inh-caps=-all"}));
        const QString answer = host.ask("tun " + tunnelArguments());
        QVERIFY2(answer.contains("CAP_NET_ADMIN") &&
                     answer.contains(QString("setcap cap_net_admin+ep ") + TUNDRA_TUN_PROGRAM),
                 qPrintable(answer));
        QCOMPARE(clientState(), m_before);
    }
};

QTEST_GUILESS_MAIN(TunnelTest)
#include "tst_tunnel.moc"

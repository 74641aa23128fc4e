// The tunnel's decisions that need no privileges: the host's arguments and tundra-tun's command
// line, the record of changes and what may be undone from it, DNS texts, the core configuration
// made ready for the tunnel, and whether tundra-tun will hold the network right.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

#include "core_servers.h"
#include "direct_lookup.h"
#include "dns_setup.h"
#include "network_setup.h"
#include "state_store.h"
#include "tunnel_config.h"
#include "tunnel_launch.h"

using namespace tundra;

namespace {

// Qt Test prints both sides of a failed QCOMPARE when they are QStrings, so results that arrive as
// std::string pass through here first. The bytes are read as UTF-8.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The first five parameters share one type, so a swapped pair still compiles; keep the order
// socks, address, gateway, dns, excluded. The prefix stays 64 bits wide and is passed on
// unchecked, so the parser itself must refuse 0, 33 or -1.
std::optional<net::TunnelConfig> request(const char* socks, const char* address,
                                         const char* gateway, const char* dns, const char* excluded,
                                         int64_t prefix, std::string* error) {
    return net::parseTunnelRequest(socks, address, gateway, dns, excluded, prefix, error);
}

// A capability attribute (revision 2) with the given first permitted word and flags.
std::string capabilities(uint32_t permitted, bool effective) {
    // The attribute is five 32-bit words: the revision with the effective flag in its lowest bit,
    // then permitted and inheritable for capabilities 0-31, then the same pair for 32-63. The
    // words are laid out in the machine's byte order, which on a little-endian machine is the
    // order the attribute uses.
    const uint32_t words[5] = {0x02000000u | (effective ? 1u : 0u), permitted, 0, 0, 0};
    // The length is passed explicitly because the words contain zero bytes; built as a C string,
    // the text would end at the first of them.
    return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

// Text that is not a JSON object gives an empty object here, not an error, so a caller has to
// check isEmpty() before trusting look-ups in the result.
QJsonObject parsed(const std::string& json) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot of the same name then runs once per row, reading its columns with
// QFETCH by name. Tests build their own inputs and share no members; the list behind
// setCoreServers() is reached through free functions, so it outlives the test that sets it.
class TunnelPlanTest : public QObject {
    Q_OBJECT

private slots:
    void acceptsTheHostsArguments() {
        std::string error;
        // The DNS list has a leading space, a space after a comma and an empty entry. Spaces are
        // trimmed and the empty piece is skipped, so four pieces give three servers.
        const auto c = request("127.0.0.1:10808", "10.255.0.2", "10.255.0.1",
                               " 1.1.1.1, 2606:4700:4700::1111,,8.8.8.8",
                               "10.0.0.0/8,172.16.0.1/12", 30, &error);
        QVERIFY2(c, error.c_str());
        QCOMPARE(q(net::endpointText(c->socksHost, c->socksPort)), QString("127.0.0.1:10808"));
        QCOMPARE(c->prefix, 30);
        QCOMPARE(c->dns.size(), size_t(3));
        QCOMPARE(q(c->dns[1].text()), QString("2606:4700:4700::1111"));
        // Host bits of a range are dropped: the range is what the rule will say.
        QCOMPARE(q(c->excluded[1].text()), QString("172.16.0.0/12"));

        // An IPv6 SOCKS host needs brackets, since its own colons could not be told from the one
        // before the port; endpointText() puts them back. An empty excluded list is fine, unlike
        // an empty DNS list, which the refusal table covers.
        const auto v6 =
            request("[::1]:1080", "10.255.0.2", "10.255.0.1", "1.1.1.1", "", 30, &error);
        QVERIFY2(v6, error.c_str());
        QCOMPARE(q(net::endpointText(v6->socksHost, v6->socksPort)), QString("[::1]:1080"));
        QVERIFY(v6->excluded.empty());
    }

    // Each destination once, and a SOCKS host on this machine needs no way around.
    void waysAroundNameEachDestinationOnce() {
        std::string error;
        // Repeats come from three directions: a range excluded twice, an excluded address that is
        // also a bypass server, and a bypass server that is also the SOCKS host. With the four
        // bypass entries below, eight mentions must shrink to four ranges.
        auto c = request("203.0.113.5:1080", "10.255.0.2", "10.255.0.1", "1.1.1.1",
                         "10.0.0.0/8,10.0.0.0/8,192.0.2.7/32", 30, &error);
        QVERIFY2(c, error.c_str());
        for (const char* server : {"192.0.2.7", "198.51.100.1", "198.51.100.1", "203.0.113.5"})
            c->bypass.push_back(*net::parseAddress(server));
        QStringList around;
        for (const net::Cidr& range : net::waysAround(*c))
            around << q(range.text());
        QCOMPARE(around,
                 QStringList({"10.0.0.0/8", "192.0.2.7/32", "198.51.100.1/32", "203.0.113.5/32"}));

        // With the bypass list emptied, the SOCKS host is the one remaining source besides the
        // exclusions. As a loopback address it must add nothing, so just the two excluded ranges
        // are left.
        c->socksHost = *net::parseAddress("127.0.0.1");
        c->bypass.clear();
        around.clear();
        for (const net::Cidr& range : net::waysAround(*c))
            around << q(range.text());
        QCOMPARE(around, QStringList({"10.0.0.0/8", "192.0.2.7/32"}));
    }

    void refusesBadArguments_data() {
        QTest::addColumn<QString>("socks");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("dns");
        QTest::addColumn<QString>("excluded");
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QString>("error");
        // These values are acceptable together. A row spoils one argument, or the pair it belongs
        // to, and takes the rest from here, so the expected message can be traced to that change.
        const QString a = "10.255.0.2", g = "10.255.0.1", d = "1.1.1.1", x = "10.0.0.0/8";
        const QString socks = "127.0.0.1:1080";
        // In order: no port, port 0, a port above 65535, a name instead of an address, a leading
        // dash, IPv6 without brackets, IPv4 inside brackets, and nothing at all. The bad text
        // doubles as the row's name.
        for (const char* bad : {"127.0.0.1", "127.0.0.1:0", "127.0.0.1:99999", "localhost:1080",
                                "-x:1080", "::1:1080", "[127.0.0.1]:1080", ""})
            QTest::newRow(bad) << bad << a << g << d << x << 30 << "the SOCKS address";
        QTest::newRow("short address") << socks << "10.255.0" << g << d << x << 30
                                       << "the tunnel address \"10.255.0\" is not an IPv4 address";
        QTest::newRow("IPv6 address")
            << socks << "fd00::2" << g << d << x << 30 << "the tunnel address \"fd00::2\"";
        QTest::newRow("loopback address")
            << socks << "127.0.0.2"
            << "127.0.0.1" << d << x << 30 << "the tunnel address \"127.0.0.2\" is not a usable";
        QTest::newRow("gateway is the address")
            << socks << a << a << d << x << 30 << "the tunnel gateway \"10.255.0.2\"";
        QTest::newRow("gateway outside the network")
            << socks << a << "10.255.1.1" << d << x << 30
            << "10.255.0.2 and 10.255.1.1 are not two hosts of one /30 network";
        QTest::newRow("network address")
            << socks << "10.255.0.0" << g << d << x << 30 << "are not two hosts of one /30 network";
        QTest::newRow("prefix 0") << socks << a << g << d << x << 0
                                  << "the prefix length 0 is not between 1 and 32";
        QTest::newRow("prefix 33")
            << socks << a << g << d << x << 33 << "the prefix length 33 is not between 1 and 32";
        QTest::newRow("negative prefix")
            << socks << a << g << d << x << -1 << "the prefix length -1 is not between 1 and 32";
        // A list of blanks and commas is not empty text, yet it has no entries left after
        // trimming, so it counts as no server.
        QTest::newRow("no DNS") << socks << a << g << " , " << x << 30 << "no DNS server was given";
        // IPv6 servers are welcome beside an IPv4 one, as the accepting test shows, but cannot
        // stand alone.
        QTest::newRow("IPv6 DNS only") << socks << a << g << "2606:4700:4700::1111" << x << 30
                                       << "no IPv4 DNS server was given";
        QTest::newRow("DNS by name") << socks << a << g << "1.1.1.1,dns.example" << x << 30
                                     << "the DNS server \"dns.example\" is not an IP address";
        // Nine valid and different servers, one over the limit. The list is refused, not shortened
        // to the first eight.
        QTest::newRow("too many DNS") << socks << a << g
                                      << "1.1.1.1,1.1.1.2,1.1.1.3,1.1.1.4,"
                                         "1.1.1.5,1.1.1.6,1.1.1.7,1.1.1.8,1.1.1.9"
                                      << x << 30 << "more than 8 entries in the DNS server list";
        // One bad entry refuses the whole list; the valid range before it is not used on its own.
        QTest::newRow("garbage range") << socks << a << g << d << "10.0.0.0/8,banana" << 30
                                       << "the excluded range \"banana\" is not an address range";
        QTest::newRow("range prefix 33")
            << socks << a << g << d << "10.0.0.0/33" << 30 << "the excluded range \"10.0.0.0/33\"";
        // This is a well-formed range, so parsing alone lets it through; it is refused for its
        // effect.
        QTest::newRow("everything excluded") << socks << a << g << d << "0.0.0.0/0" << 30
                                             << "would leave every address outside the tunnel";
        // The escape byte must come back as a question mark, because the message quotes the
        // caller's text and a terminal showing it would otherwise obey the colour sequence.
        QTest::newRow("control characters shown safely")
            << socks << a << g << d << "10.0.0.0/8,\x1b[31m" << 30
            << "the excluded range \"?[31m\"";
    }

    void refusesBadArguments() {
        QFETCH(QString, socks);
        QFETCH(QString, address);
        QFETCH(QString, gateway);
        QFETCH(QString, dns);
        QFETCH(QString, excluded);
        QFETCH(int, prefix);
        QFETCH(QString, error);
        std::string text;
        // The toUtf8() results are temporaries that live until the end of this full expression, so
        // the pointers stay valid during the call. Keeping a constData() pointer in a variable
        // beforehand would leave it dangling.
        QVERIFY(!request(socks.toUtf8().constData(), address.toUtf8().constData(),
                         gateway.toUtf8().constData(), dns.toUtf8().constData(),
                         excluded.toUtf8().constData(), prefix, &text));
        QVERIFY2(q(text).startsWith("The tunnel cannot start: ") && q(text).contains(error),
                 text.c_str());
        // Absent texts are refused the same way, never read.
        QVERIFY(!net::parseTunnelRequest(nullptr, nullptr, nullptr, nullptr, nullptr, 30, &text));
    }

    void commandLineRoundTrip() {
        std::string error;
        auto c = request("127.0.0.1:10808", "10.255.0.2", "10.255.0.1", "198.18.1.2,1.1.1.1",
                         "10.0.0.0/8,fd00::/8", 30, &error);
        QVERIFY2(c, error.c_str());
        // The host's request has no arguments for the bypass list and the MTU, so they are set by
        // hand here; otherwise the round trip would not show that they travel on the command line.
        c->bypass = {*net::parseAddress("198.18.0.1"), *net::parseAddress("2001:db8::1")};
        c->mtu = 1400;
        const auto args = net::toArguments(*c);
        const auto back = net::fromArguments(args, &error);
        QVERIFY2(back, error.c_str());
        // Comparing the two argument lists covers what toArguments() writes, but a field it left
        // out would be missing from both and still match. That is why the bypass count and the MTU
        // are also checked on the parsed result.
        QCOMPARE(net::toArguments(*back), args);
        QCOMPARE(back->bypass.size(), size_t(2));
        QCOMPARE(back->mtu, 1400);

        // tundra-tun may be started by anyone: its own command line is checked as strictly.
        const std::vector<std::vector<std::string>> bad = {
            {},
            {"--socks", "127.0.0.1:1080", "--address", "10.255.0.2/30"},
            {"--socks", "127.0.0.1:1080", "--address", "10.255.0.2/30", "--peer", "10.255.0.1",
             "--dns", "1.1.1.1", "--table", "254"},
            {"--socks", "127.0.0.1:1080", "--address", "10.255.0.2/30", "--peer", "10.255.0.1",
             "--dns"},
            {"--socks", "127.0.0.1:1080", "--address", "10.255.0.2/30", "--peer", "10.255.0.1",
             "--dns", "1.1.1.1", "--mtu", "70000"},
            {"--socks", "127.0.0.1:1080", "--address", "10.255.0.2", "--peer", "10.255.0.1",
             "--dns", "1.1.1.1"},
        };
        // The cases in order: nothing at all, no peer or DNS, an extra --table option, --dns
        // without its value, an MTU of 70000, and an address without its prefix length.
        for (const auto& line : bad)
            QVERIFY(!net::fromArguments(line, &error));
    }

    // Rules are written with ruleLine() and read back with parseRuleLine(), then compared with
    // literal text, which pins the stored format as well as the round trip. The refused lines at
    // the end include a foreign priority (100), a foreign table (254), an IPv6 range in an IPv4
    // rule and several broken endings.
    void ruleRecordsOnlyUndoOurRules() {
        net::RuleSpec rule;
        rule.family = AF_INET;
        rule.priority = net::kPriorityBypass;
        rule.hasDestination = true;
        // A bare address is read as a range of one, which is why the record shows /32. The family
        // is written as 4 or 6, not as the system's AF_ number.
        rule.destination = *net::parseCidr("198.18.0.1");
        net::RuleSpec back;
        QVERIFY(net::parseRuleLine(net::ruleLine(rule), &back));
        QCOMPARE(q(net::ruleLine(back)), QString("rule 4 7460 main to 198.18.0.1/32"));

        net::RuleSpec table;
        table.family = AF_INET6;
        table.priority = net::kPriorityTunnel;
        table.action = net::RuleSpec::Action::Table;
        table.table = net::kTable;
        QVERIFY(net::parseRuleLine(net::ruleLine(table), &back));
        QCOMPARE(q(net::ruleLine(back)), QString("rule 6 7480 table 7476"));

        // Copying the earlier rule carries over its action and table number; the family, priority,
        // destination, protocol and port are then set on top.
        net::RuleSpec dns = table;
        dns.family = AF_INET;
        dns.priority = net::kPriorityDnsCapture;
        dns.hasDestination = true;
        dns.destination = *net::parseCidr("192.168.1.1");
        dns.protocol = IPPROTO_TCP;
        dns.port = 53;
        QVERIFY(net::parseRuleLine(net::ruleLine(dns), &back));
        QCOMPARE(q(net::ruleLine(back)),
                 QString("rule 4 7450 table 7476 to 192.168.1.1/32 tcp port 53"));
        // QCOMPARE wants the same type on both sides, hence the explicit uint8_t and uint16_t
        // around the constants.
        QCOMPARE(back.protocol, uint8_t{IPPROTO_TCP});
        QCOMPARE(back.port, uint16_t{53});

        // The rule for tundra-tun's own marked look-ups keeps its mark through the record: without
        // it the undo would remove a rule for every packet instead.
        net::RuleSpec marked;
        marked.family = AF_INET;
        marked.priority = net::kPriorityMarked;
        marked.fwmark = net::kBypassMark;
        // The same variable held the DNS rule a moment ago. The text checked below has no
        // destination, protocol or port, so parsing must not leave fields of the previous record
        // behind.
        QVERIFY(net::parseRuleLine(net::ruleLine(marked), &back));
        QCOMPARE(back.fwmark, net::kBypassMark);
        QCOMPARE(q(net::ruleLine(back)), QString("rule 4 7440 main mark 7476"));

        // A tampered or torn record cannot make the tunnel remove somebody else's rule.
        for (const char* line :
             {"rule 4 100 main", "rule 4 7470 table 254", "rule 4 7460 main to fd00::/8",
              "rule 5 7460 main", "rule 4 7460 main to", "rule 4 7460 main extra words here",
              "rule 4 notanumber main", "rule 4 7450 table 7476 to 1.1.1.1/32 udp port 0",
              "rule 4 7450 table 7476 to 1.1.1.1/32 icmp port 53",
              "rule 4 7450 table 7476 to 1.1.1.1/32 udp port 70000",
              "rule 4 7450 table 7476 to 1.1.1.1/32 udp port", "rule 4 7460 main mark",
              "rule 4 7460 main mark x"})
            QVERIFY2(!net::parseRuleLine(line, &back), line);
    }

    // Which way the machine's look-ups are taken into the tunnel.
    void dnsPlan_data() {
        QTest::addColumn<QString>("resolvConf");
        QTest::addColumn<bool>("mayWrite");
        QTest::addColumn<QString>("tunnelDns");
        // The way is stored as an int, a type the table already knows. The next column has two
        // meanings: the captured addresses separated by spaces, or part of the expected error.
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("captured");  // or the error's telling part
        using Way = net::DnsPlan::Way;
        QTest::newRow("resolved's stub") << "nameserver 127.0.0.53\n"
                                         << false << "198.18.1.2" << int(Way::Resolved) << "";
        QTest::newRow("root or a writable file")
            << "nameserver 192.168.1.1\n"
            << true << "198.18.1.2" << int(Way::ResolvConf) << "";
        QTest::newRow("LAN and public, repeated, IPv6 skipped")
            << "# dhcp\nnameserver 192.168.1.1\nnameserver fe80::1%eth0\nnameserver 2001:db8::1\n"
               "nameserver 9.9.9.9 # public\nnameserver 192.168.1.1\n"
            << false << "2001:db8::53,198.18.1.2" << int(Way::Capture) << "192.168.1.1 9.9.9.9";
        QTest::newRow("a local cache") << "nameserver 192.168.1.1\nnameserver 127.0.0.1\n"
                                       << false << "198.18.1.2" << int(Way::Capture)
                                       << "its nameserver 127.0.0.1 is a program on this machine";
        QTest::newRow("IPv6 only")
            << "nameserver 2001:db8::1\n"
            << false << "198.18.1.2" << int(Way::Capture) << "it names no IPv4 nameserver";
        QTest::newRow("no nameserver")
            << "# empty\n"
            << false << "198.18.1.2" << int(Way::Capture) << "it names no IPv4 nameserver";
        QTest::newRow("no IPv4 tunnel DNS")
            << "nameserver 192.168.1.1\n"
            << false << "2001:db8::53" << int(Way::Capture) << "no IPv4 DNS server was given";
    }
    void dnsPlan() {
        QFETCH(QString, resolvConf);
        QFETCH(bool, mayWrite);
        QFETCH(QString, tunnelDns);
        QFETCH(int, way);
        QFETCH(QString, captured);
        net::TunnelConfig config;
        for (const QString& a : tunnelDns.split(','))
            config.dns.push_back(*net::parseAddress(a.toStdString()));
        const net::DnsPlan plan = net::planDns(resolvConf.toStdString(), mayWrite, config);
        QCOMPARE(int(plan.way), way);
        // The other two ways are judged by the choice alone; captured addresses and a target are
        // checked just for Capture.
        if (way != int(net::DnsPlan::Way::Capture))
            return;
        if (captured.contains(' ') && !captured.front().isDigit()) {
            QVERIFY2(q(plan.error).contains(captured), plan.error.c_str());
            return;
        }
        QVERIFY2(plan.error.empty(), plan.error.c_str());
        QStringList texts;
        for (const net::Address& a : plan.captured)
            texts << q(a.text());
        QCOMPARE(texts.join(' '), captured);
        QCOMPARE(q(plan.target.text()), QString("198.18.1.2"));
    }

    void nameServersFromBeforeTheTunnel() {
        // Unlike the capture plan, this list keeps IPv6 servers. The zone after the percent sign
        // does not show in the address text, and the unreadable "banana" line is skipped without
        // spoiling the others.
        const auto servers = net::nameserversIn(
            "# written by a DHCP client\nnameserver 192.0.2.53\nsearch lan\n"
            "nameserver 127.0.0.53\nnameserver ::1\nnameserver fe80::1%eth0\n"
            "nameserver banana\nnameserver 192.0.2.53\noptions edns0\n");
        QStringList texts;
        for (const auto& a : servers)
            texts << q(a.text());
        // Loopback forwarders would send the question into the tunnel; repeats are asked once.
        QCOMPARE(texts, QStringList({"192.0.2.53", "fe80::1"}));
    }

    void directLookUpAnswers_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("address");  // empty: no address
        QTest::addColumn<QString>("error");
        // Header of an answer to id 0x1234 with one question (vpn.example A IN) echoed back.
        const QByteArray question = QByteArray::fromHex("0376706e076578616d706c650000010001");
        // Builds the 12 bytes of a DNS header: id, flags, one question, the answer count, and zero
        // for the two remaining counts. The answer count is written as a zero byte and one low
        // byte, so it must stay below 256.
        auto header = [](const char* flags, int answers) {
            return QByteArray::fromHex("1234") + QByteArray::fromHex(flags) +
                   QByteArray::fromHex("0001") + QByteArray(1, '\0') + char(answers) +
                   QByteArray::fromHex("00000000");
        };
        // The alias's data begins at 29 + 12 = 41, or 0x29: a new label followed by a pointer to
        // "example" at offset 16. The address record after it is named c029, so it matches only if
        // the alias was followed. Changing the question's length would shift these offsets.
        const QByteArray cname = QByteArray::fromHex("c00c0005000100000e10000603637464c010");
        const QByteArray a = QByteArray::fromHex("c02900010001000000ff0004c6120001");
        QTest::newRow("an address") << header("8180", 1) + question +
                                           QByteArray::fromHex("c00c00010001000000ff0004c0000207")
                                    << "192.0.2.7"
                                    << "";
        QTest::newRow("after a CNAME") << header("8180", 2) + question + cname + a << "198.18.0.1"
                                       << "";
        // The last digit of the flags is the response code; 3 means the name does not exist. The
        // answer is otherwise a valid one with no records.
        QTest::newRow("no such name") << header("8183", 0) + question << ""
                                      << "no such name";
        // mid(2) removes the right id so that 4321 can stand in its place.
        QTest::newRow("another question's answer")
            << QByteArray::fromHex("4321") + header("8180", 1).mid(2) + question + a << ""
            << "not an answer to the question";
        QTest::newRow("a question, not an answer") << header("0100", 0) + question << ""
                                                   << "not an answer to the question";
        // Twelve bytes are the record's fixed part, up to and including its length field. That
        // field promises four address bytes, and none follow.
        QTest::newRow("cut short") << header("8180", 1) + question + a.left(12) << ""
                                   << "a malformed answer";
        QTest::newRow("only an IPv6 address")
            << header("8180", 1) + question +
                   QByteArray::fromHex("c00c001c0001000000ff001020010db8000000000000000000000001")
            << ""
            << "no IPv4 address for the name";
    }

    void directLookUpAnswers() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, address);
        QFETCH(QString, error);
        std::string why;
        const auto found = net::addressInAnswer(answer.toStdString(), 0x1234, &why);
        // A missing address becomes an empty string, which matches the empty column in the refusal
        // rows. The reason is compared in full, and only when no address was found.
        QCOMPARE(found ? q(found->text()) : QString(), address);
        if (!found)
            QCOMPARE(q(why), error);
    }

    void directLookUpQuestion() {
        // Same bytes as a resolver sends: id, recursion desired, one question for A IN.
        QCOMPARE(QByteArray::fromStdString(net::addressQuestion(0x1234, "vpn.example.")).toHex(),
                 QByteArray("123401000001000000000000") +
                     QByteArray("0376706e076578616d706c650000010001"));
        // Refusal shows as an empty question. The names here have an empty label or no label at
        // all, while the single final dot in "vpn.example." above is accepted and leaves no trace
        // in the bytes.
        for (const char* bad : {"", ".", "a..b", ".example"})
            QVERIFY2(net::addressQuestion(1, bad).empty(), bad);
        // A DNS label holds at most 63 bytes, so 64 is the first length that must be refused.
        QVERIFY(net::addressQuestion(1, std::string(64, 'a') + ".example").empty());
    }

    void stateStore() {
        QTemporaryDir base;
        std::string error;
        const std::string folder = base.filePath("tovren").toStdString();
        {
            // The folder does not exist yet, so opening must create it, and with owner-only
            // rights, as the mode check shows. The enclosing block matters: the store is destroyed
            // at its end, and the lock goes with it, so the next block can open the same folder.
            auto store = net::StateStore::openAt(folder, &error);
            QVERIFY2(store, error.c_str());
            QVERIFY(store->record("rule 4 7470 main-not-default"));
            QVERIFY(store->record("link 5 tovren0"));
            // Only one tunnel per namespace: the lock is held while the store lives.
            QVERIFY(!net::StateStore::openAt(folder, &error));
            QCOMPARE(q(error), QString("another Tovren tunnel is already active on this machine"));
            struct stat st {};
            QCOMPARE(::stat(folder.c_str(), &st), 0);
            QCOMPARE(st.st_mode & 0777, 0700u);
        }
        {
            // A second store on the same folder stands for a later run: it has to find the two
            // changes recorded by the first.
            auto store = net::StateStore::openAt(folder, &error);
            QVERIFY2(store, error.c_str());
            // The file is extended behind the store's back with a line that has no newline.
            // recorded() must then return the two complete lines and leave out the third.
            QFile journal(QString::fromStdString(store->path()) + "/changes");
            QVERIFY(journal.open(QIODevice::Append));
            journal.write("route 4 74");  // torn by a crash: never acted upon
            journal.close();
            const auto lines = store->recorded();
            QCOMPARE(lines.size(), size_t(2));
            QCOMPARE(q(lines[1]), QString("link 5 tovren0"));
            store->clear();
            QVERIFY(store->recorded().empty());
        }
        // A folder that others may write, or a link to a folder, is refused.
        QVERIFY(QDir().mkpath(base.filePath("open")));
        // The mode is set explicitly because the one mkpath() gives depends on the process's
        // umask.
        QVERIFY(::chmod(qPrintable(base.filePath("open")), 0777) == 0);
        QVERIFY(!net::StateStore::openAt(base.filePath("open").toStdString(), &error));
        QVERIFY2(q(error).contains("is not a private folder"), error.c_str());
        // The link leads to the private folder that was accepted above and whose lock has been
        // released, so the link itself is what remains to be refused.
        QVERIFY(QFile::link(base.filePath("tovren"), base.filePath("linked")));
        QVERIFY(!net::StateStore::openAt(base.filePath("linked").toStdString(), &error));
    }

    void dnsTexts() {
        QVERIFY(net::namesOnlyResolvedStub("# stub\nnameserver 127.0.0.53\noptions edns0\n"));
        QVERIFY(
            net::namesOnlyResolvedStub("nameserver\t127.0.0.53 # local\nnameserver 127.0.0.54"));
        // A single server outside the stub is enough for the answer to be no, and so is a file
        // that names no server.
        QVERIFY(!net::namesOnlyResolvedStub("nameserver 127.0.0.53\nnameserver 192.168.1.1\n"));
        QVERIFY(!net::namesOnlyResolvedStub("# nothing\n"));
        QVERIFY(!net::namesOnlyResolvedStub("nameserver127.0.0.53\n"));

        std::vector<net::Address> servers;
        for (const char* s : {"198.18.1.2", "1.1.1.1", "8.8.8.8", "9.9.9.9"})
            servers.push_back(*net::parseAddress(s));
        const QString text = q(net::resolvConfText(servers));
        QCOMPARE(text.count("nameserver "), 3);  // the C library reads no more
        QVERIFY(text.contains("nameserver 198.18.1.2\nnameserver 1.1.1.1\nnameserver 8.8.8.8\n"));
    }

    void coreReadyForTheTunnel() {
        QStringList asked;
        // Stands in for real look-ups: one name is known, any other fails, and the questions are
        // noted in order so the test can also tell what was not asked.
        const NameResolver resolver = [&](const std::string& name) -> std::optional<std::string> {
            asked << q(name);
            if (name == "vpn.example.com")
                return std::string("198.51.100.7");
            return std::nullopt;
        };
        const std::string config = R"({
          // comments are allowed, as the cores allow them
          "inbounds": [{"protocol": "socks", "port": 10808, "settings": {"auth": "noauth"}},
                       {"protocol": "socks", "port": 10809, "settings": {"udp": false}},
                       {"protocol": "http", "port": 10810}],
          "outbounds": [
            {"protocol": "vmess", "settings": {"vnext": [{"address": "vpn.example.com", "port": 443}]},
             "streamSettings": {"network": "ws", "security": "tls"}},
            {"protocol": "trojan", "settings": {"servers": [{"address": "vpn.example.com"}]},
             "streamSettings": {"security": "tls", "tlsSettings": {"serverName": "cdn.example.org"},
                                "network": "grpc"}},
            {"protocol": "vless", "settings": {"vnext": [{"address": "a.example.com"},
                                                         {"address": "b.example.com"}]}},
            {"protocol": "shadowsocks", "settings": {"servers": [{"address": "203.0.113.9"},
                                                                 {"address": "127.0.0.1"}]}},
            {"protocol": "vmess", "settings": {"vnext": [{"address": "gone.example.com"}]}},
            {"protocol": "freedom"}]})";
        const TunnelCore core = prepareCoreForTunnel(config, resolver);
        const QJsonObject doc = parsed(core.config);
        QVERIFY(!doc.isEmpty());

        const QJsonArray in = doc["inbounds"].toArray();
        // The first inbound says nothing about UDP, so it is switched on, and the settings already
        // there must survive the change.
        QCOMPARE(in[0]["settings"]["udp"], QJsonValue(true));
        QCOMPARE(in[0]["settings"]["auth"], QJsonValue("noauth"));
        QCOMPARE(in[1]["settings"]["udp"], QJsonValue(false));  // said otherwise: kept
        // The HTTP inbound must not be given a settings object it did not have.
        QVERIFY(in[2].toObject().value("settings").isUndefined());

        const QJsonArray out = doc["outbounds"].toArray();
        // A name becomes its address; the server still sees the name.
        QCOMPARE(out[0]["settings"]["vnext"][0]["address"], QJsonValue("198.51.100.7"));
        // Once the address is a number, the core could no longer derive the server's name from it.
        // The old name is therefore written both as the TLS server name and as the WebSocket Host
        // header.
        QCOMPARE(out[0]["streamSettings"]["tlsSettings"]["serverName"],
                 QJsonValue("vpn.example.com"));
        QCOMPARE(out[0]["streamSettings"]["wsSettings"]["headers"]["Host"],
                 QJsonValue("vpn.example.com"));
        // A server name of its own stays; gRPC gets the name as its authority.
        QCOMPARE(out[1]["settings"]["servers"][0]["address"], QJsonValue("198.51.100.7"));
        QCOMPARE(out[1]["streamSettings"]["tlsSettings"]["serverName"],
                 QJsonValue("cdn.example.org"));
        QCOMPARE(out[1]["streamSettings"]["grpcSettings"]["authority"],
                 QJsonValue("vpn.example.com"));
        // Two names in one outbound cannot both be kept for the server to see: left alone.
        QCOMPARE(out[2]["settings"]["vnext"][1]["address"], QJsonValue("b.example.com"));
        // A name that does not resolve stays a name.
        QCOMPARE(out[4]["settings"]["vnext"][0]["address"], QJsonValue("gone.example.com"));
        // The list also shows what was not looked up: the two names of the third outbound and the
        // numeric addresses. The shared name is asked once per outbound, so its address also
        // appears twice among the servers below; waysAround() is where repeats are dropped.
        QCOMPARE(asked, (QStringList{"vpn.example.com", "vpn.example.com", "gone.example.com"}));

        // The tunnel routes these around itself; loopback needs no route.
        QCOMPARE(core.servers,
                 (std::vector<std::string>{"198.51.100.7", "198.51.100.7", "203.0.113.9"}));

        // Nothing to change: the text goes to the core as it came.
        const std::string plain = "{\"outbounds\":[{\"protocol\":\"freedom\"}]} // end";
        // The trailing comment is the proof: parsing the text and writing it out again would lose
        // it.
        QCOMPARE(q(prepareCoreForTunnel(plain, resolver).config), q(plain));
    }

    void tunnelWaitsForTheServersOfACoreBeingStarted() {
        using Clock = std::chrono::steady_clock;
        setCoreServers({"192.0.2.1"});
        // Marks a new core as on its way while the old list remains. From here until the next
        // setCoreServers(), coreServers() waits for the new list up to its deadline.
        beginCoreServers();
        // Still looking its names up: a short wait gives what is known, the old core's servers.
        QCOMPARE(coreServers(Clock::now() + std::chrono::milliseconds(20)),
                 std::vector<std::string>{"192.0.2.1"});
        std::thread publisher([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            setCoreServers({"198.51.100.7"});
        });
        // The publisher answers after about 100 ms, so five seconds is just an upper limit for a
        // slow machine. Getting the new address shows that the wait lasted until the list was
        // replaced.
        QCOMPARE(coreServers(Clock::now() + std::chrono::seconds(5)),
                 std::vector<std::string>{"198.51.100.7"});
        publisher.join();

        // Text that is not UTF-8 is not read as JSON: the core gets it unchanged and judges it.
        const std::string notUtf8 = "{\"inbounds\":[{\"protocol\":\"socks\",\"tag\":\"\xff\"}]}";
        // Compared as raw bytes on purpose: q() decodes UTF-8 and would turn the stray byte into a
        // replacement character, which could hide a change.
        QCOMPARE(prepareCoreForTunnel(notUtf8, {}).config, notUtf8);
    }

    void networkRight_data() {
        QTest::addColumn<bool>("root");
        QTest::addColumn<bool>("bounding");
        QTest::addColumn<bool>("ambient");
        QTest::addColumn<bool>("noNewPrivileges");
        QTest::addColumn<bool>("nosuid");
        QTest::addColumn<QByteArray>("attribute");
        QTest::addColumn<QString>("problem");  // empty: the right will be there
        // Bit 12 is CAP_NET_ADMIN. The row for other rights uses bit 13, CAP_NET_RAW, so a test
        // for "some capability is present" would fail there.
        const QByteArray netAdmin = QByteArray::fromStdString(capabilities(1u << 12, true));
        QTest::newRow("root") << true << true << false << false << false << QByteArray() << "";
        QTest::newRow("file capability")
            << false << true << false << false << false << netAdmin << "";
        QTest::newRow("ambient") << false << true << true << false << false << QByteArray() << "";
        QTest::newRow("nothing") << false << true << false << false << false << QByteArray()
                                 << "does not have it. Grant it once with \"sudo setcap "
                                    "cap_net_admin+ep /opt/tovren/tundra-tun\"";
        // The right is permitted but the effective flag is off, so the program would start without
        // it in force.
        QTest::newRow("not effective")
            << false << true << false << false << false
            << QByteArray::fromStdString(capabilities(1u << 12, false)) << "does not have it";
        QTest::newRow("other rights only")
            << false << true << false << false << false
            << QByteArray::fromStdString(capabilities(1u << 13, true)) << "does not have it";
        // Six bytes end in the middle of the permitted word, so the attribute must count as absent
        // and not be read past its end.
        QTest::newRow("truncated attribute")
            << false << true << false << false << false << netAdmin.left(6) << "does not have it";
        // The file's attribute is right in this row and the next. The kernel ignores it under
        // no_new_privs or on a nosuid mount, so the message must name that cause and not ask for
        // the capability again.
        QTest::newRow("no_new_privs")
            << false << true << false << true << false << netAdmin << "forbids gaining rights";
        QTest::newRow("nosuid") << false << true << false << false << true << netAdmin
                                << "mounted nosuid";
        // Being root does not help here: a capability outside the bounding set cannot be gained by
        // running a program.
        QTest::newRow("outside the bounding set")
            << true << false << false << false << false << QByteArray() << "bounding set";
    }

    void networkRight() {
        QFETCH(bool, root);
        QFETCH(bool, bounding);
        QFETCH(bool, ambient);
        QFETCH(bool, noNewPrivileges);
        QFETCH(bool, nosuid);
        QFETCH(QByteArray, attribute);
        QFETCH(QString, problem);
        RightFacts facts;
        facts.root = root;
        facts.inBoundingSet = bounding;
        facts.ambient = ambient;
        facts.noNewPrivileges = noNewPrivileges;
        facts.nosuidMount = nosuid;
        // An empty column means the file has no attribute, so the field is left unset and not
        // filled with an empty text.
        if (!attribute.isEmpty())
            facts.fileCapabilities = attribute.toStdString();
        const QString text = q(networkRightProblem(facts, "/opt/tovren/tundra-tun"));
        if (problem.isEmpty()) {
            QVERIFY2(text.isEmpty(), qPrintable(text));
        } else {
            // Besides its own cause, a problem text must name the capability, so the reader learns
            // which right is at stake.
            QVERIFY2(text.contains("CAP_NET_ADMIN") && text.contains(problem), qPrintable(text));
        }
    }

    void tunAnswer() {
        // The answer counts as ready when one line is exactly "ready", even after a report about
        // an earlier run. A line that merely contains the word does not count, and a failure is
        // handed on without its "error: " prefix.
        QVERIFY(readTunAnswer({"undid 3 changes left by an earlier run", "ready"}).ready);
        QVERIFY(!readTunAnswer({"already ready"}).ready);
        const TunAnswer failed = readTunAnswer({"error: The tunnel cannot start: x"});
        QVERIFY(!failed.ready);
        QCOMPARE(q(failed.error), QString("The tunnel cannot start: x"));
    }
};

// Runs the tests with a core application, so no display is needed. The moc output is included
// below because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same
// translation unit.
QTEST_GUILESS_MAIN(TunnelPlanTest)
#include "tst_tunnel_plan.moc"

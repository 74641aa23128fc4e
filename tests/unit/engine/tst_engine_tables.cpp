// The address translation table and the SOCKS5 messages.

#include <QtTest>
#include <vector>

#include "nat_table.h"
#include "socks5.h"

using namespace tundra::engine;

namespace {

using Bytes = std::vector<uint8_t>;

// Turns pairs of hex digits into bytes, so that messages can be written below as they go over the
// wire. fromHex skips characters that are not hex digits instead of failing, so a typing slip
// gives other bytes, not an error.
Bytes hex(const char* text) {
    const QByteArray raw = QByteArray::fromHex(text);
    return Bytes(raw.begin(), raw.end());
}

// The source address is the same for all flows made here; they differ by client port and, where
// given, by destination.
FlowKey flow(uint16_t sourcePort, uint32_t destination = 0x5db8d822,
             uint16_t destinationPort = 443) {
    return FlowKey{0xc6120001, destination, sourcePort, destinationPort};
}

int owner;  // any non-null owner

}  // namespace

// Both types travel through the test columns as QVariant, which needs them declared as metatypes,
// and the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(socks5::Address)

class EngineTablesTest : public QObject {
    Q_OBJECT

private slots:
    // The range includes both ends, so 2000 to 2002 holds exactly three flows. The pointers are
    // read after later adds, so an entry has to stay where it is while the table fills.
    void flowsGetTheirOwnPorts() {
        NatTable nat(2000, 2002, 1000);
        auto* a = nat.add(flow(40000), &owner, 0);
        auto* b = nat.add(flow(40000, 0x01010101), &owner, 0);  // same client port, other host
        auto* c = nat.add(flow(40001), &owner, 0);
        QVERIFY(a && b && c);
        QCOMPARE(a->port, uint16_t(2000));
        QCOMPARE(b->port, uint16_t(2001));
        QCOMPARE(c->port, uint16_t(2002));
        QCOMPARE(nat.find(flow(40000, 0x01010101)), b);
        QCOMPARE(nat.byPort(2001)->key, flow(40000, 0x01010101));
        QVERIFY(!nat.find(flow(40002)));
        QVERIFY(!nat.byPort(1999) && !nat.byPort(2003));
        QVERIFY(!nat.add(flow(40000), &owner, 0));  // a flow is added once
        QVERIFY(!nat.add(flow(40003), &owner, 0));  // every port taken
        QCOMPARE(nat.size(), size_t(3));
    }

    // An ended flow keeps translating (lwIP may still be closing it) and its port is not handed
    // out again before the quarantine is over, so no new flow can meet its TIME_WAIT in lwIP.
    void endedFlowsLingerThenFreeTheirPort() {
        // Two flows fill both ports, so a further flow can only get port 2000, and only once its
        // quarantine is over.
        NatTable nat(2000, 2001, 1000);
        auto* a = nat.add(flow(40000), &owner, 0);
        QVERIFY(nat.add(flow(40001), &owner, 0));
        // Released at 10 with a quarantine of 1000, the port comes free at 1010.
        nat.release(a->port, 10);
        // Release clears the owner but keeps the entry, so it is still found by port and by flow.
        QCOMPARE(nat.byPort(2000)->owner, nullptr);
        QCOMPARE(nat.find(flow(40000))->port, uint16_t(2000));
        QVERIFY(!nat.add(flow(40002), &owner, 500));
        // Counting from 600 again would move the end to 1600, and the checks at 1010 would fail.
        nat.release(2000, 600);  // a second release does not prolong it
        // One tick before the end the flow still translates; at 1010 itself it is gone.
        nat.expire(1009);
        QVERIFY(nat.find(flow(40000)));
        nat.expire(1010);
        QVERIFY(!nat.find(flow(40000)));
        QVERIFY(!nat.byPort(2000));
        auto* d = nat.add(flow(40002), &owner, 1010);
        QVERIFY(d);
        QCOMPARE(d->port, uint16_t(2000));
        QCOMPARE(nat.size(), size_t(2));
    }

    // Reused port taken before expire ran: the old flow's key is dropped with it.
    void reuseWithoutExpireForgetsTheOldFlow() {
        // With a single port the second add must reuse it. It comes at 100, exactly when the
        // quarantine that began at 0 ends, so add has to look at the time itself and not depend on
        // expire.
        NatTable nat(2000, 2000, 100);
        auto* a = nat.add(flow(40000), &owner, 0);
        nat.release(a->port, 0);
        auto* b = nat.add(flow(40001), &owner, 100);
        QVERIFY(b);
        QVERIFY(!nat.find(flow(40000)));
        QCOMPARE(nat.size(), size_t(1));
        nat.expire(1000);  // the old flow's expiry does not touch the new one
        QCOMPARE(nat.find(flow(40001)), b);
    }

    // The client starts a new connection with the same addresses while the old one lingers:
    // the old one is retired at once, the new one gets a fresh port.
    void retiredFlowMakesRoomForItsSuccessor() {
        NatTable nat(2000, 2001, 1000);
        auto* a = nat.add(flow(40000), &owner, 0);
        nat.release(a->port, 0);
        // Retiring takes the entry out of both lookups without waiting for the 1000 to pass. While
        // the old key was still in the table, adding the same flow would be refused.
        nat.retire(2000);
        QVERIFY(!nat.find(flow(40000)));
        QVERIFY(!nat.byPort(2000));
        auto* again = nat.add(flow(40000), &owner, 1);
        QVERIFY(again);
        QCOMPARE(again->port, uint16_t(2001));
        nat.retire(2001);  // a live flow is not retired
        QCOMPARE(nat.find(flow(40000)), again);
    }

    // Each row is one run of the test function of the same name. The status goes in as int, so the
    // enum needs no metatype; the error is a part of the message to look for.
    void greetingAndMethodChoice_data() {
        QTest::addColumn<Bytes>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Two bytes: the version 5, then the method the server chose, 0 for no authentication.
        QTest::newRow("no authentication") << hex("0500") << int(socks5::Status::Done) << "";
        QTest::newRow("half an answer") << hex("05") << int(socks5::Status::NeedMore) << "";
        QTest::newRow("wants authentication")
            << hex("05ff") << int(socks5::Status::Failed) << "wants authentication";
        // Method 2 is user and password. The greeting offers only method 0, so a server that picks
        // 2 is a failure, not the start of a login.
        QTest::newRow("user and password")
            << hex("0502") << int(socks5::Status::Failed) << "not offered";
        QTest::newRow("SOCKS4") << hex("0400") << int(socks5::Status::Failed)
                                << "does not speak SOCKS5";
    }
    void greetingAndMethodChoice() {
        QFETCH(Bytes, reply);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Version 5, one method in the list, method 0.
        QCOMPARE(socks5::greeting(), hex("050100"));
        std::string text;
        QCOMPARE(int(socks5::parseMethodChoice(reply.data(), reply.size(), &text)), status);
        QVERIFY2(QString::fromStdString(text).contains(error), text.c_str());
    }

    // A request is version, command, a zero byte, address type, address and port, the port with
    // its high byte first: 8080 goes out as 1f90.
    void requestsAreEncoded_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<socks5::Address>("target");
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("CONNECT to IPv4")
            << int(socks5::Command::Connect) << socks5::Address::ipv4(0xc6120202, 8080)
            << hex("05010001c61202021f90");
        socks5::Address v6;
        v6.kind = socks5::Address::Kind::Ipv6;
        v6.bytes = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        v6.port = 443;
        QTest::newRow("CONNECT to IPv6") << int(socks5::Command::Connect) << v6
                                         << hex("0501000420010db800000000000000000000000101bb");
        // A name goes out as text with its length before it: example.test has 12 characters, hence
        // 0c after the type 03.
        socks5::Address name;
        name.kind = socks5::Address::Kind::Domain;
        name.domain = "example.test";
        name.port = 80;
        QTest::newRow("CONNECT to a name") << int(socks5::Command::Connect) << name
                                           << hex("050100030c6578616d706c652e746573740050");
        // A default Address encodes as IPv4 with a zero address and port 0.
        QTest::newRow("UDP ASSOCIATE from anywhere")
            << int(socks5::Command::UdpAssociate) << socks5::Address{}
            << hex("05030001000000000000");
    }
    void requestsAreEncoded() {
        QFETCH(int, command);
        QFETCH(socks5::Address, target);
        QFETCH(Bytes, bytes);
        QCOMPARE(socks5::request(static_cast<socks5::Command>(command), target), bytes);
    }

    // Replies are read in pieces: each answer says how much is needed before it can decide.
    void repliesAreParsed_data() {
        // The needed column counts from the first byte of the reply, not the bytes still to come.
        QTest::addColumn<Bytes>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("needed");
        QTest::addColumn<QString>("bound");
        QTest::addColumn<QString>("error");
        const int done = int(socks5::Status::Done);
        const int more = int(socks5::Status::NeedMore);
        const int failed = int(socks5::Status::Failed);
        // 4 bytes up to the type, 4 of address and 2 of port make 10; 0438 is 1080.
        QTest::newRow("IPv4") << hex("05000001c61201020438") << done << 10 << "198.18.1.2:1080"
                              << "";
        QTest::newRow("IPv4, short") << hex("05000001c612") << more << 10 << ""
                                     << "";
        QTest::newRow("type not yet read") << hex("050000") << more << 4 << ""
                                           << "";
        // A name's length is the fifth byte, so the total cannot be known before that one is read.
        QTest::newRow("name, length unknown") << hex("05000003") << more << 5 << ""
                                              << "";
        QTest::newRow("name") << hex("050000030470726f780438") << done << 11 << "prox:1080"
                              << "";
        QTest::newRow("IPv6") << hex("0500000400000000000000000000000000000001abcd") << done << 22
                              << "[::1]:43981"
                              << "";
        QTest::newRow("refused") << hex("05050001000000000000") << failed << 0 << ""
                                 << "refused at the destination";
        // The 4 is how much to ask for, not the least a refusal takes: the next row already fails
        // with three bytes.
        QTest::newRow("refused, before the address") << hex("0505") << more << 4 << ""
                                                     << "";
        QTest::newRow("rules forbid") << hex("050200") << failed << 0 << ""
                                      << "rules do not allow";
        // 63 in hex is 99: a code without a text of its own is reported by number.
        QTest::newRow("unknown error") << hex("05630001") << failed << 0 << ""
                                       << "error 99";
        QTest::newRow("unknown address type") << hex("05000009") << failed << 0 << ""
                                              << "unknown address type";
        QTest::newRow("not SOCKS5") << hex("005a0000") << failed << 0 << ""
                                    << "does not speak SOCKS5";
    }
    void repliesAreParsed() {
        QFETCH(Bytes, reply);
        QFETCH(int, status);
        QFETCH(int, needed);
        QFETCH(QString, bound);
        QFETCH(QString, error);
        const socks5::Reply r = socks5::parseReply(reply.data(), reply.size());
        QCOMPARE(int(r.status), status);
        // A failed reply asks for nothing more, so the 0 in those rows is a filler and is not
        // compared.
        if (r.status != socks5::Status::Failed)
            QCOMPARE(int(r.needed), needed);
        QVERIFY2(QString::fromStdString(r.error).contains(error), r.error.c_str());
        if (r.status != socks5::Status::Done)
            return;
        // The IPv6 form prints only the last byte, in decimal, and takes the other 15 as zero, so
        // an IPv6 row needs an address of that shape.
        QString text;
        if (r.bound.kind == socks5::Address::Kind::Ipv4)
            text = QString("%1.%2.%3.%4:%5")
                       .arg(r.bound.bytes[0])
                       .arg(r.bound.bytes[1])
                       .arg(r.bound.bytes[2])
                       .arg(r.bound.bytes[3])
                       .arg(r.bound.port);
        else if (r.bound.kind == socks5::Address::Kind::Domain)
            text = QString::fromStdString(r.bound.domain) + ":" + QString::number(r.bound.port);
        else
            text = QString("[::%1]:%2").arg(r.bound.bytes[15]).arg(r.bound.port);
        QCOMPARE(text, bound);
    }

    // The header is two zero bytes, a fragment number, the address type, the address and the port;
    // the payload starts right after. For IPv4 that is 4 + 4 + 2 = 10.
    void udpHeadersRoundTrip_data() {
        QTest::addColumn<Bytes>("datagram");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("payloadOffset");
        QTest::newRow("IPv4") << hex("000000010808080800356869") << true << 10;
        QTest::newRow("IPv6") << hex("00000004000000000000000000000000000000010035ff") << true
                              << 22;
        QTest::newRow("name") << hex("00000003017800357a") << true << 8;
        // The offset equals the size of the datagram here: a header with nothing after it is still
        // valid.
        QTest::newRow("empty payload") << hex("00000001080808080035") << true << 10;
        QTest::newRow("fragment") << hex("000001010808080800356869") << false << 0;
        QTest::newRow("reserved bytes set") << hex("010000010808080800356869") << false << 0;
        // The four address bytes are there but the two port bytes are not: 8 bytes where the
        // header takes 10.
        QTest::newRow("cut in the address") << hex("0000000108080808") << false << 0;
        // The length byte promises 5 characters and only 3 follow.
        QTest::newRow("cut in the name") << hex("0000000305787878") << false << 0;
        QTest::newRow("unknown type") << hex("000000020808080800356869") << false << 0;
    }
    void udpHeadersRoundTrip() {
        QFETCH(Bytes, datagram);
        QFETCH(bool, valid);
        QFETCH(int, payloadOffset);
        socks5::Datagram parsed;
        QCOMPARE(socks5::parseUdpHeader(datagram.data(), datagram.size(), &parsed), valid);
        if (!valid)
            return;
        QCOMPARE(int(parsed.payloadOffset), payloadOffset);
        // What was parsed encodes back to the same header.
        Bytes again;
        socks5::appendUdpHeader(again, parsed.from);
        // Compares only as far as the encoded bytes go, so a header cut short would pass too; the
        // size check after it rules that out.
        QVERIFY(std::equal(again.begin(), again.end(), datagram.begin()));
        QCOMPARE(int(again.size()), payloadOffset);
    }
};

// Runs with a core application only, so no display is needed. The moc file is included below
// because the class with Q_OBJECT lives in this source file.
QTEST_GUILESS_MAIN(EngineTablesTest)
#include "tst_engine_tables.moc"

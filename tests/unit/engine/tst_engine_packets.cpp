// Checksums, the address rewrite, the packets the engine makes and the fragments it joins,
// checked against packets the Linux kernel made (their checksums are the kernel's, not ours).

#include <dlfcn.h>

#include <QRandomGenerator>
#include <QtTest>
#include <vector>

#include "checksum.h"
#include "ip_packet.h"
#include "reassembly.h"

using namespace tundra::engine;

namespace {

using Bytes = std::vector<uint8_t>;

// The uint8_t elements matter: QByteArray holds char, which may be signed, and bytes from 0x80 up
// would then be negative in the shifts and comparisons below.
Bytes hex(const char* text) {
    const QByteArray raw = QByteArray::fromHex(text);
    return Bytes(raw.begin(), raw.end());
}

// Captured from a TUN device: a SYN 198.18.0.1:35898 -> 198.18.2.2:8080 with options, lwIP's
// SYN-ACK to it (MSS 1460), a bare ACK, and two UDP datagrams, one with an odd length.
const char* const kSyn =
    "4500003c9bcf4000400610c5c6120001c61202028c3a1f9003f25f3300000000a002faf074e10000020405b4"
    "0402080ac2c6784c000000000103030a";
// 48 bytes: 20 of IPv4 header, 20 of TCP header and 8 of options. The MSS option fills offsets 40
// to 43, a one-byte filler sits at 44 and the window scale option at 45 to 47; the tests below use
// these offsets directly.
const char* const kSynAck =
    "4500003000040000ff062d9cc6120202c61200011f908c3a0000198403f25f347012ffffcd710000020405b4"
    "01030301";
// 40 bytes, the two headers and nothing else, so it serves as the segment without options.
const char* const kAck =
    "450000289bd04000400610d8c6120001c61202028c3a1f9003f25f34000019855010003ff8f70000";
// Total length 0x22, or 34: 20 bytes of IPv4 header and 14 of UDP. The odd one below is 31 bytes
// with a UDP length of 11, so its last byte has no partner in the 16-bit sum.
const char* const kUdpEven = "45000022271b400040112362c6120001c63364079c400035000e22be746f7672656e";
const char* const kUdpOdd = "4500001f271c400040112364c6120001c63364079c400035000b9faf6f6464";

Bytes fixture(const char* text) {
    return hex(text);
}

// Reads network byte order whatever the byte order of the machine, and needs no alignment.
uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
// The upper half is widened before the shift: a uint16_t would be promoted to int, and a value
// such as 0xc612 shifted by 16 would overflow it.
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(get16(p)) << 16 | get16(p + 2);
}

// True when the IPv4 header checksum and the TCP/UDP checksum (over the pseudo header) hold.
bool checksumsHold(const Bytes& packet) {
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes. The packet must be at
    // least as long as its headers, as nothing here checks the size.
    const size_t header = static_cast<size_t>(packet[0] & 0x0f) * 4;
    // The sum includes the stored checksum, so a correct header adds up to 0xffff, which finish
    // inverts to 0.
    if (checksum::finish(checksum::add(packet.data(), header)) != 0)
        return false;
    // The mask covers the more-fragments bit 0x2000 and the 13-bit offset but leaves out
    // don't-fragment, 0x4000. The kernel's packets carry that bit, and with a mask of 0x7fff their
    // transport checksum would be skipped.
    if (get16(packet.data() + 6) & 0x3fff)
        return true;  // a fragment: the transport checksum covers the whole datagram
    // Taken from the size of the buffer, not from the header's total length, so the packet must
    // not have bytes after its end.
    const uint16_t length = static_cast<uint16_t>(packet.size() - header);
    const uint32_t pseudo = checksum::pseudoHeader(get32(packet.data() + 12),
                                                   get32(packet.data() + 16), packet[9], length);
    // The pseudo header's sum is the starting value; as with the header, 0 means that the stored
    // checksum fits.
    return checksum::finish(checksum::add(packet.data() + header, length, pseudo)) == 0;
}

// A plain data segment (ACK|PSH, no options) with correct checksums.
Bytes dataSegment(uint32_t seq, uint32_t ack, const QByteArray& payload, uint8_t flags = 0x18) {
    // 20 bytes of IPv4 header and 20 of TCP. The rest starts as zero, so the fields not set below,
    // such as the fragment bits, stay 0.
    Bytes p(40 + static_cast<size_t>(payload.size()), 0);
    p[0] = 0x45;
    p[2] = static_cast<uint8_t>(p.size() >> 8);
    p[3] = static_cast<uint8_t>(p.size());
    p[8] = 64;
    p[9] = ip::kTcp;
    const uint8_t addresses[8] = {198, 18, 2, 2, 198, 18, 0, 1};
    std::copy(addresses, addresses + 8, p.begin() + 12);
    uint8_t* t = p.data() + 20;
    // Ports 8080 and 35898, the same as in the captured packets, in the direction from the server
    // to the client.
    t[0] = 0x1f, t[1] = 0x90, t[2] = 0x8c, t[3] = 0x3a;
    for (int i = 0; i < 4; ++i) {
        // Highest byte first: the shift is 24 for i = 0 and 0 for i = 3.
        t[4 + i] = static_cast<uint8_t>(seq >> (24 - 8 * i));
        t[8 + i] = static_cast<uint8_t>(ack >> (24 - 8 * i));
    }
    // The data offset sits in the upper four bits and counts 32-bit words: 5 words are the 20
    // bytes of a header without options.
    t[12] = 5 << 4;
    t[13] = flags;
    t[14] = 0x7f, t[15] = 0xd3;
    std::copy(payload.begin(), payload.end(), p.begin() + 40);
    // Has to come last, since the checksums cover the fields and the payload written above.
    ip::recomputeChecksums(p.data(), p.size());
    return p;
}

}  // namespace

// Lets Bytes be a column type in the data tables below. The macro specialises a Qt template and
// therefore stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Bytes)

// lwIP's checksum entry points, from the library the engine links.
extern "C" uint16_t lwip_standard_chksum(const void* data, int length);
// Declared here by hand; it calls lwip_standard_chksum inside lwIP, so a test through it sees
// which of the two definitions is in use.
extern "C" uint16_t inet_chksum(const void* data, uint16_t length);

namespace {

// The definition, two bytes at a time: big-endian words, an odd last byte padded with zero.
uint16_t referenceChecksum(const uint8_t* data, size_t length) {
    // The carry is folded back after each word, so the sum stays far below 32 bits at any length.
    // For the bytes 01 02 03 the words are 0x0102 and 0x0300, their sum is 0x0402 and the result
    // 0xfbfd. No bytes at all give 0xffff.
    uint32_t sum = 0;
    for (size_t i = 0; i < length; i += 2) {
        sum += static_cast<uint32_t>(data[i]) << 8 | (i + 1 < length ? data[i + 1] : 0);
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

}  // namespace

// The tests share no state: each decodes its packets into buffers of its own. That matters because
// the ip functions change packets in place through the parsed view, so that view must not outlive
// its buffer.
class EnginePacketsTest : public QObject {
    Q_OBJECT

private slots:
    void kernelChecksumsAreReproduced_data() {
        QTest::addColumn<QString>("packet");
        QTest::newRow("SYN with options") << QString(kSyn);
        QTest::newRow("lwIP's SYN-ACK") << QString(kSynAck);
        QTest::newRow("bare ACK") << QString(kAck);
        QTest::newRow("UDP, even length") << QString(kUdpEven);
        QTest::newRow("UDP, odd length") << QString(kUdpOdd);
    }
    // Tests checksumsHold itself against the kernel's packets before the other tests rely on it:
    // it has to accept them as they are and refuse them with one bit changed.
    void kernelChecksumsAreReproduced() {
        QFETCH(QString, packet);
        Bytes p = fixture(packet.toLatin1().constData());
        QVERIFY(checksumsHold(p));
        // Computing them afresh gives the kernel's values.
        const Bytes original = p;
        // Only the TCP packets are recomputed here; for the UDP ones the check above has to do.
        if (p[9] == ip::kTcp) {
            ip::recomputeChecksums(p.data(), p.size());
            QCOMPARE(p, original);
        }
        // Byte 25 lies in the transport header in both cases: in the sequence number for TCP, in
        // the length field for UDP. The header checksum still holds, so it is the transport
        // checksum that must notice.
        p[25] ^= 0x40;  // any flipped bit is noticed
        QVERIFY(!checksumsHold(p));
    }

    // The engine's sum works eight bytes at a time and stands in for lwIP's own: every length
    // and alignment must give what the definition gives, through lwIP's own callers too.
    void fastSumMatchesTheDefinition_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("fill");  // -1: random bytes
        for (int length : {0, 1, 2, 3, 7, 8, 9, 31, 32, 33, 40, 1499, 1500, 8999, 9000, 65535})
            for (int offset : {0, 1, 3})
                QTest::addRow("%d bytes at +%d", length, offset) << length << offset << -1;
        // All ones: every addition carries.
        QTest::newRow("0xff, 9000 bytes") << 9000 << 0 << 0xff;
        // The odd offset with the largest length puts the most carries on unaligned data.
        QTest::newRow("0xff, 65535 bytes at +1") << 65535 << 1 << 0xff;
        QTest::newRow("zeros, 33 bytes") << 33 << 0 << 0;
    }
    // Compares three ways of summing with referenceChecksum: in one go, in two pieces, and through
    // lwIP's inet_chksum.
    void fastSumMatchesTheDefinition() {
        QFETCH(int, length);
        QFETCH(int, offset);
        QFETCH(int, fill);
        // Longer by the offset, so data can start at an odd address and still have length bytes
        // after it.
        Bytes buffer(static_cast<size_t>(length + offset));
        for (uint8_t& b : buffer)
            b = fill < 0 ? static_cast<uint8_t>(QRandomGenerator::global()->generate())
                         : static_cast<uint8_t>(fill);
        const uint8_t* data = buffer.data() + offset;
        const size_t n = static_cast<size_t>(length);
        const uint16_t expected = referenceChecksum(data, n);
        QCOMPARE(checksum::finish(checksum::add(data, n)), expected);
        // A sum carried on from an earlier piece.
        const size_t half = n / 2 & ~size_t{1};
        // The first piece is cut to an even length: 9 bytes split into 4 and 5, 7 into 2 and 5.
        // After an odd piece, high and low bytes would change places in the second sum and the
        // result would differ.
        QCOMPARE(checksum::finish(checksum::add(data + half, n - half, checksum::add(data, half))),
                 expected);
        if (length <= 0xffff) {
            // inet_chksum returns the value ready to be stored in a packet, in network byte order,
            // whereas finish returns it as a plain number; hence the conversion.
            QCOMPARE(inet_chksum(data, static_cast<uint16_t>(length)), qToBigEndian(expected));
        }
    }

    void lwipUsesTheEnginesSum() {
        // The library reaches the function through the dynamic linker: only an exported
        // definition in the program stands in for the library's own.
        QCOMPARE(dlsym(RTLD_DEFAULT, "lwip_standard_chksum"),
                 reinterpret_cast<void*>(&lwip_standard_chksum));
        // RTLD_NEXT searches the libraries after the program itself. Finding a second definition
        // there proves that the first check had something to override and did not pass merely
        // because only one exists.
        void* own = dlsym(RTLD_NEXT, "lwip_standard_chksum");
        QVERIFY2(own != nullptr, "lwIP's own definition is not found behind the engine's");
        QVERIFY(own != reinterpret_cast<void*>(&lwip_standard_chksum));
    }

    // With checksum offload the kernel leaves the pseudo header's sum in the field (as virtio
    // NEEDS_CSUM says); the engine completes it before anything reads the packet.
    void offloadedChecksumsAreCompleted_data() {
        QTest::addColumn<QString>("packet");
        QTest::newRow("TCP SYN") << QString(kSyn);
        QTest::newRow("UDP, odd length") << QString(kUdpOdd);
    }
    // Puts the packet into the state the kernel leaves it in, lets the engine finish it and
    // expects the captured bytes back, checksum included.
    void offloadedChecksumsAreCompleted() {
        QFETCH(QString, packet);
        Bytes p = fixture(packet.toLatin1().constData());
        const size_t header = 20;
        // Offset of the checksum within the transport header: 16 for TCP, 6 for UDP.
        const size_t field = p[9] == ip::kTcp ? 16 : 6;
        const uint32_t pseudo = checksum::pseudoHeader(get32(p.data() + 12), get32(p.data() + 16),
                                                       p[9], uint16_t(p.size() - header));
        // finish inverts the folded sum, and the second inversion undoes that: the field has to
        // hold the plain sum, not its complement.
        const uint16_t partial = static_cast<uint16_t>(~checksum::finish(pseudo));
        p[header + field] = uint8_t(partial >> 8);
        p[header + field + 1] = uint8_t(partial);
        QVERIFY(!checksumsHold(p));
        QVERIFY(ip::completeChecksum(p.data(), p.size(), header, field));
        QVERIFY(checksumsHold(p));
        QCOMPARE(p, fixture(packet.toLatin1().constData()));
        // Positions past the packet are refused, not followed.
        QVERIFY(!ip::completeChecksum(p.data(), p.size(), p.size(), 0));
        // The field takes two bytes and only its first would fit: for the SYN of 60 bytes the
        // offset is 39, so the field would cover bytes 59 and 60, and 59 is the last one.
        QVERIFY(!ip::completeChecksum(p.data(), p.size(), header, p.size() - header - 1));
    }

    // The column ipv4 says whether the IPv4 parser accepts the packet, transport whether the TCP
    // or UDP parser then does. Changes beyond the IPv4 header must leave the first true, so that a
    // failure is blamed on the right layer.
    void parsersRejectBrokenHeaders_data() {
        QTest::addColumn<QString>("packet");
        QTest::addColumn<int>("cut");  // bytes kept
        QTest::addColumn<int>("at");   // byte changed, -1 none
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("ipv4");
        QTest::addColumn<bool>("transport");
        QTest::newRow("whole SYN") << QString(kSyn) << 60 << -1 << 0 << true << true;
        QTest::newRow("shorter than its total length")
            << QString(kSyn) << 59 << -1 << 0 << false << false;
        // 0x44 is version 4 with 4 words, so 16 bytes, less than the fixed part of the header.
        QTest::newRow("header length below 20")
            << QString(kSyn) << 60 << 0 << 0x44 << false << false;
        QTest::newRow("version 6") << QString(kSyn) << 60 << 0 << 0x65 << false << false;
        // Byte 32 is the TCP data offset at 20 + 12. 0xf0 claims 15 words, 60 bytes, where only 20
        // follow the IPv4 header.
        QTest::newRow("TCP data offset past the end")
            << QString(kAck) << 40 << 32 << 0xf0 << true << false;
        // Byte 25 is the low byte of the UDP length: 0x20 claims 32 bytes where 11 are present.
        QTest::newRow("UDP length past the end")
            << QString(kUdpOdd) << 31 << 25 << 0x20 << true << false;
        // 0x20 in byte 6 sets more-fragments. The header still parses, although its checksum no
        // longer fits, but the transport parsers refuse the packet because it may hold only part
        // of a datagram.
        QTest::newRow("a fragment") << QString(kUdpOdd) << 31 << 6 << 0x20 << true << false;
    }
    void parsersRejectBrokenHeaders() {
        QFETCH(QString, packet);
        QFETCH(int, cut);
        QFETCH(int, at);
        QFETCH(int, value);
        QFETCH(bool, ipv4);
        QFETCH(bool, transport);
        Bytes p = fixture(packet.toLatin1().constData());
        p.resize(static_cast<size_t>(cut));
        if (at >= 0)
            p[static_cast<size_t>(at)] = static_cast<uint8_t>(value);
        auto parsed = ip::parseIpv4(p.data(), p.size());
        QCOMPARE(parsed.has_value(), ipv4);
        // Without an IPv4 header there is nothing to pass on, so rows with ipv4 false leave the
        // transport column unchecked.
        if (parsed)
            QCOMPARE(ip::parseTcp(*parsed).has_value() || ip::parseUdp(*parsed).has_value(),
                     transport);
    }

    // The columns hold addresses and ports as plain numbers, not in network byte order. All zero
    // and all ones are the edge cases of ones' complement arithmetic, where 0x0000 and 0xffff both
    // stand for zero; the last row writes back the values already there.
    void rewriteKeepsBothChecksums_data() {
        QTest::addColumn<QString>("packet");
        QTest::addColumn<quint32>("source");
        QTest::addColumn<int>("sourcePort");
        QTest::addColumn<quint32>("destination");
        QTest::addColumn<int>("destinationPort");
        QTest::newRow("into lwIP") << QString(kSyn) << 0xc6336402u << 1024 << 0xc6336401u << 1;
        QTest::newRow("back to the client")
            << QString(kSynAck) << 0xc6120202u << 8080 << 0xc6120001u << 35898;
        QTest::newRow("all zero") << QString(kAck) << 0u << 0 << 0u << 0;
        QTest::newRow("all ones") << QString(kAck) << 0xffffffffu << 65535 << 0xffffffffu << 65535;
        QTest::newRow("unchanged") << QString(kAck) << 0xc6120001u << 35898 << 0xc6120202u << 8080;
    }
    // Rewrites the captured packet in place, then requires both checksums and the four new fields
    // to be right.
    void rewriteKeepsBothChecksums() {
        QFETCH(QString, packet);
        QFETCH(quint32, source);
        QFETCH(int, sourcePort);
        QFETCH(quint32, destination);
        QFETCH(int, destinationPort);
        Bytes p = fixture(packet.toLatin1().constData());
        auto parsed = ip::parseIpv4(p.data(), p.size());
        QVERIFY(parsed);
        ip::rewriteTcp(*parsed, source, static_cast<uint16_t>(sourcePort), destination,
                       static_cast<uint16_t>(destinationPort));
        QVERIFY(checksumsHold(p));
        // Parsed again from the bytes, so the comparison is with what was written to the packet
        // and not with values held in the earlier view.
        auto again = ip::parseIpv4(p.data(), p.size());
        auto segment = ip::parseTcp(*again);
        QCOMPARE(again->source, source);
        QCOMPARE(again->destination, destination);
        QCOMPARE(int(segment->sourcePort), sourcePort);
        QCOMPARE(int(segment->destinationPort), destinationPort);
    }

    // Many random rewrites in a row, as a flow's packets go in and out, never drift.
    void rewritesInARowNeverDrift() {
        Bytes p = fixture(kSyn);
        auto* random = QRandomGenerator::global();
        // Each round starts from the checksums the round before left behind, so an error of one
        // would be carried along and found by the check in that round. The index in the message
        // tells how many rewrites had gone well.
        for (int i = 0; i < 5000; ++i) {
            auto parsed = ip::parseIpv4(p.data(), p.size());
            ip::rewriteTcp(*parsed, random->generate(), static_cast<uint16_t>(random->generate()),
                           random->generate(), static_cast<uint16_t>(random->generate()));
            QVERIFY2(checksumsHold(p), qPrintable(QString::number(i)));
        }
    }

    void resetAnswersTheSegment_data() {
        QTest::addColumn<QString>("packet");
        QTest::addColumn<int>("flags");
        QTest::addColumn<quint32>("seq");
        QTest::addColumn<quint32>("ack");
        // A SYN is refused: RST|ACK acknowledging the SYN; a segment with ACK: RST at its ack.
        QTest::newRow("SYN") << QString(kSyn) << int(ip::kRst | ip::kAck) << 0u << 0x03f25f34u;
        // The captured ACK acknowledges 0x1985, and that becomes the reset's sequence number. For
        // the SYN above, sequence 0x03f25f33 is acknowledged as 0x03f25f34, because a SYN takes up
        // one sequence number.
        QTest::newRow("ACK") << QString(kAck) << int(ip::kRst) << 0x00001985u << 0u;
    }
    // The reset travels the other way, so addresses and ports have to come out swapped against the
    // segment it answers.
    void resetAnswersTheSegment() {
        QFETCH(QString, packet);
        QFETCH(int, flags);
        QFETCH(quint32, seq);
        QFETCH(quint32, ack);
        Bytes p = fixture(packet.toLatin1().constData());
        auto parsed = ip::parseIpv4(p.data(), p.size());
        auto segment = ip::parseTcp(*parsed);
        Bytes reset = ip::tcpResetFor(*parsed, *segment);
        QVERIFY(checksumsHold(reset));
        auto r = ip::parseIpv4(reset.data(), reset.size());
        auto rs = ip::parseTcp(*r);
        QCOMPARE(r->source, parsed->destination);
        QCOMPARE(r->destination, parsed->source);
        QCOMPARE(rs->sourcePort, segment->destinationPort);
        QCOMPARE(rs->destinationPort, segment->sourcePort);
        QCOMPARE(int(rs->flags), flags);
        QCOMPARE(rs->sequence, seq);
        QCOMPARE(rs->acknowledgement, ack);
    }

    // Changes the MSS in place with the checksum kept right, and covers the segment that has no
    // such option.
    void mssOptionIsSet() {
        Bytes synAck = fixture(kSynAck);
        auto parsed = ip::parseIpv4(synAck.data(), synAck.size());
        QCOMPARE(ip::mss(*parsed), uint16_t(1460));
        QVERIFY(ip::setMss(*parsed, 8960));
        QVERIFY(checksumsHold(synAck));
        // The option starts at byte 40 with its kind and length, so the value is at 42.
        QCOMPARE(get16(synAck.data() + 42), uint16_t(8960));
        QCOMPARE(ip::mss(*parsed), uint16_t(8960));
        // Found behind other options too (the kernel's SYN puts it first; lwIP's too), and a
        // segment without it is left alone.
        Bytes ack = fixture(kAck);
        const Bytes before = ack;
        auto plain = ip::parseIpv4(ack.data(), ack.size());
        // False means that no option was found, and then not a byte may change; mss reports the
        // same case as 0.
        QVERIFY(!ip::setMss(*plain, 8960));
        QCOMPARE(ack, before);
        QCOMPARE(ip::mss(*plain), uint16_t(0));
    }

    // The relay announces its own window scale in lwIP's SYN-ACK and writes every window anew.
    void windowScaleAndWindowAreRewritten_data() {
        QTest::addColumn<QString>("packet");
        QTest::addColumn<int>("scaleAt");  // offset of the shift byte, 0: no option
        QTest::newRow("lwIP's SYN-ACK, option at an odd offset") << QString(kSynAck) << 47;
        QTest::newRow("the kernel's SYN, option last") << QString(kSyn) << 59;
        // The same SYN-ACK with the option moved to an even offset (checksums made afresh below).
        QTest::newRow("option at an even offset")
            << QString(kSynAck).replace("020405b401030301", "020405b403030101") << 46;
        // Without the option there is no shift byte to write, so setWindowScale has to return
        // false. The offsets 46 and 47 above cover both halves of a 16-bit word: a changed byte
        // counts 256 times as much in the checksum at an even offset as at an odd one.
        QTest::newRow("bare ACK") << QString(kAck) << 0;
    }
    // Sets the scale first and the window second. The window exists in any TCP header, so the
    // second half runs for the packet without the option too.
    void windowScaleAndWindowAreRewritten() {
        QFETCH(QString, packet);
        QFETCH(int, scaleAt);
        Bytes p = fixture(packet.toLatin1().constData());
        // Needed for the row whose options were rearranged in the text, as its captured checksum
        // no longer fits. The copy for comparison is therefore taken after this step.
        ip::recomputeChecksums(p.data(), p.size());
        const Bytes before = p;
        auto parsed = ip::parseIpv4(p.data(), p.size());
        QCOMPARE(ip::setWindowScale(*parsed, 3), scaleAt != 0);
        if (scaleAt) {
            QCOMPARE(int(p[scaleAt]), 3);
            QVERIFY(checksumsHold(p));
        } else {
            QCOMPARE(p, before);
        }
        ip::setWindow(*parsed, 0x1234);
        QCOMPARE(ip::window(*parsed), uint16_t(0x1234));
        // Bytes 14 and 15 of the TCP header, read directly so that the setter is not checked by
        // its own getter alone.
        QCOMPARE(get16(p.data() + 20 + 14), uint16_t(0x1234));
        QVERIFY(checksumsHold(p));
    }

    // The first segment starts at 1000 and holds 1460 bytes, so only sequence 2460 continues it;
    // 2461 leaves a gap and 2459 overlaps. The limit is for the whole packet: 40 + 1460 + 1460 =
    // 2960 fits exactly, and a limit of 2959 refuses it.
    void segmentsMerge_data() {
        QTest::addColumn<Bytes>("second");
        QTest::addColumn<size_t>("limit");
        QTest::addColumn<bool>("merged");
        const QByteArray a(1460, 'a');
        QTest::newRow("next bytes") << dataSegment(1000 + 1460, 7, "next") << size_t(9000) << true;
        QTest::newRow("gap") << dataSegment(1000 + 1461, 7, "next") << size_t(9000) << false;
        QTest::newRow("overlap") << dataSegment(1000 + 1459, 7, "next") << size_t(9000) << false;
        QTest::newRow("other ack") << dataSegment(1000 + 1460, 8, "next") << size_t(9000) << false;
        QTest::newRow("FIN") << dataSegment(1000 + 1460, 7, "next", 0x19) << size_t(9000) << false;
        QTest::newRow("bare ACK") << dataSegment(1000 + 1460, 7, "", 0x10) << size_t(9000) << false;
        QTest::newRow("beyond the MTU") << dataSegment(1000 + 1460, 7, a) << size_t(2959) << false;
        QTest::newRow("up to the MTU") << dataSegment(1000 + 1460, 7, a) << size_t(2960) << true;
    }
    // A refused merge must leave the first segment byte for byte as it was, since it still has to
    // be sent on its own.
    void segmentsMerge() {
        QFETCH(Bytes, second);
        QFETCH(size_t, limit);
        QFETCH(bool, merged);
        // Sent without PSH (flags 0x10), so that the flag found after the merge can only have come
        // from the second segment.
        Bytes first = dataSegment(1000, 7, QByteArray(1460, 'a'), 0x10);
        const Bytes before = first;
        QCOMPARE(ip::appendSegment(first, second.data(), second.size(), limit), merged);
        if (!merged) {
            QCOMPARE(first, before);
            return;
        }
        // The check does not count on appendSegment leaving finished checksums; they are made here
        // once the packet is complete.
        ip::recomputeChecksums(first.data(), first.size());
        QVERIFY(checksumsHold(first));
        // The second segment's 40 header bytes are dropped and only its payload is added.
        QCOMPARE(first.size(), before.size() + second.size() - 40);
        QVERIFY(std::equal(second.begin() + 40, second.end(), first.end() - (second.size() - 40)));
        // Byte 33 holds the TCP flags, at 20 + 13.
        QCOMPARE(int(first[33]), 0x18);  // the second one's PSH is kept
    }

    // The older ACK acknowledges 1500 at sequence 1000. A newer one may replace it only if it
    // belongs to the same flow, has the same sequence number, carries neither data nor FIN and
    // acknowledges more.
    void bareAcksSupersede_data() {
        QTest::addColumn<Bytes>("newer");
        QTest::addColumn<bool>("supersedes");
        QTest::newRow("acknowledges more") << dataSegment(1000, 2000, "", 0x10) << true;
        // Against 1500 the number 0x10 lies behind, not ahead; the real step across the wrap is
        // checked in the test body.
        QTest::newRow("across the wrap") << dataSegment(1000, 0x10, "", 0x10) << false;
        // Must not replace the older one: TCP senders count duplicate acknowledgements to detect a
        // lost segment, so merging them would hide the loss.
        QTest::newRow("duplicate") << dataSegment(1000, 1500, "", 0x10) << false;
        QTest::newRow("older") << dataSegment(1000, 1499, "", 0x10) << false;
        QTest::newRow("other sequence") << dataSegment(1001, 2000, "", 0x10) << false;
        QTest::newRow("carries data") << dataSegment(1000, 2000, "x", 0x10) << false;
        QTest::newRow("window update with FIN") << dataSegment(1000, 2000, "", 0x11) << false;
        Bytes otherFlow = dataSegment(1000, 2000, "", 0x10);
        // Byte 23 is the low byte of the destination port, which turns 35898 into 35899.
        otherFlow[23] ^= 1;  // another client port
        QTest::newRow("other flow") << otherFlow << false;
    }
    void bareAcksSupersede() {
        QFETCH(Bytes, newer);
        QFETCH(bool, supersedes);
        const Bytes older = dataSegment(1000, 1500, "", 0x10);
        QCOMPARE(ip::supersedesAck(older, newer.data(), newer.size()), supersedes);
        // ...and a wrapped-around sequence space is handled: 0xfffffff0 -> 0x10 acknowledges more.
        const Bytes nearWrap = dataSegment(1000, 0xfffffff0u, "", 0x10);
        const Bytes wrapped = dataSegment(1000, 0x10, "", 0x10);
        // The distance is taken modulo 2^32: from 0xfffffff0 to 0x10 it is 32 forward, although
        // the plain number is smaller.
        QVERIFY(ip::supersedesAck(nearWrap, wrapped.data(), wrapped.size()));
    }

    // The 8 bytes of UDP header count towards the first fragment. At an MTU of 1500 a packet
    // carries 1480 bytes: 1472 + 8 fits one, 1473 + 8 needs two, and 65507 + 8 needs 45. At 68 a
    // packet carries 48 bytes, so 1000 + 8 makes 21. With 65508 the total would be 65536, one more
    // than IPv4 can state, and no packets are made.
    void udpDatagramsFragmentAndJoin_data() {
        QTest::addColumn<int>("payload");
        QTest::addColumn<int>("mtu");
        QTest::addColumn<int>("packets");
        QTest::newRow("empty") << 0 << 1500 << 1;
        QTest::newRow("odd length") << 3 << 1500 << 1;
        QTest::newRow("exactly one packet") << 1472 << 1500 << 1;
        QTest::newRow("one byte more") << 1473 << 1500 << 2;
        QTest::newRow("largest datagram") << 65507 << 1500 << 45;
        QTest::newRow("large MTU") << 65507 << 65535 << 1;
        QTest::newRow("smallest MTU") << 1000 << 68 << 21;
        QTest::newRow("too large for IPv4") << 65508 << 1500 << 0;
    }
    // Sends the packets through a joiner in order and expects the original payload back; a
    // datagram that fits one packet must not be marked as a fragment and skips the joiner.
    void udpDatagramsFragmentAndJoin() {
        QFETCH(int, payload);
        QFETCH(int, mtu);
        QFETCH(int, packets);
        Bytes data(static_cast<size_t>(payload));
        // The pattern repeats after 256 bytes, which divides neither 1480 nor 48, so a fragment
        // joined at the wrong place does not go unnoticed.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 31 + 7);
        const auto out =
            ip::udpPackets(0x08080808, 53, 0xc6120001, 40000, data.data(), data.size(), mtu, 77);
        QCOMPARE(int(out.size()), packets);
        if (out.empty())
            return;
        Reassembly joiner;
        std::optional<Bytes> whole;
        for (size_t i = 0; i < out.size(); ++i) {
            Bytes piece = out[i];
            QVERIFY(int(piece.size()) <= mtu);
            QVERIFY(checksumsHold(piece));
            auto parsed = ip::parseIpv4(piece.data(), piece.size());
            QVERIFY(parsed);
            if (out.size() == 1) {
                QVERIFY(!parsed->fragment);
                whole = piece;
            } else {
                QVERIFY(parsed->fragment);
                whole = joiner.add(*parsed, 0);
                // The datagram must appear with the last fragment, neither earlier nor not at all.
                QCOMPARE(whole.has_value(), i + 1 == out.size());
            }
        }
        // Only now is the UDP checksum tested: for the pieces, checksumsHold stops after the IPv4
        // header because they are fragments.
        QVERIFY(checksumsHold(*whole));
        auto packet = ip::parseIpv4(whole->data(), whole->size());
        auto udp = ip::parseUdp(*packet);
        QVERIFY(udp);
        QCOMPARE(udp->sourcePort, uint16_t(53));
        QCOMPARE(udp->destinationPort, uint16_t(40000));
        QVERIFY(Bytes(udp->payload, udp->payload + udp->payloadLength) == data);
    }

    // Fragments in any order, repeated or overlapping, still give the datagram once; a missing
    // piece or a contradiction gives nothing, and the wait for the missing piece is bounded.
    void fragmentsInAnyOrder_data() {
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<bool>("complete");
        QTest::newRow("in order") << QList<int>{0, 1, 2, 3} << true;
        QTest::newRow("reversed") << QList<int>{3, 2, 1, 0} << true;
        QTest::newRow("shuffled with a repeat") << QList<int>{2, 0, 2, 3, 1} << true;
        QTest::newRow("one missing") << QList<int>{0, 1, 3} << false;
        QTest::newRow("first missing") << QList<int>{1, 2, 3} << false;
    }
    // Adds the pieces in the row's order at time 100 and counts the datagrams that come out, so
    // one delivered twice would fail as well as one missing.
    void fragmentsInAnyOrder() {
        QFETCH(QList<int>, order);
        QFETCH(bool, complete);
        Bytes data(1000);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i);
        // An MTU of 300 leaves 280 bytes per packet, so 1008 bytes with the UDP header become
        // three full pieces and one of 168.
        auto pieces = ip::udpPackets(1, 2, 3, 4, data.data(), data.size(), 300, 9);
        QCOMPARE(pieces.size(), size_t(4));
        Reassembly joiner;
        int wholes = 0;
        for (int index : order) {
            Bytes piece = pieces[static_cast<size_t>(index)];
            auto parsed = ip::parseIpv4(piece.data(), piece.size());
            if (auto whole = joiner.add(*parsed, 100)) {
                ++wholes;
                QVERIFY(checksumsHold(*whole));
            }
        }
        QCOMPARE(wholes, complete ? 1 : 0);
        // A finished datagram is removed at once; an incomplete one stays pending.
        QCOMPARE(joiner.pending(), size_t(complete ? 0 : 1));
        // One millisecond short of the timeout the incomplete datagram must still be there; at
        // exactly kTimeoutMs after time 100 it must be gone.
        joiner.expire(100 + Reassembly::kTimeoutMs - 1);
        QCOMPARE(joiner.pending(), size_t(complete ? 0 : 1));
        joiner.expire(100 + Reassembly::kTimeoutMs);
        QCOMPARE(joiner.pending(), size_t(0));
    }

    // Two rules keep the memory in check: the number of unfinished datagrams has an upper limit,
    // and one whose fragments contradict each other is dropped.
    void reassemblyIsBounded() {
        Reassembly joiner;
        Bytes data(100, 1);
        // Each round uses a new identification and adds only the first of three fragments, so none
        // can complete and all compete for the limited places.
        for (uint16_t id = 0; id < Reassembly::kMaxDatagrams + 5; ++id) {
            auto pieces = ip::udpPackets(1, 2, 3, 4, data.data(), data.size(), 68, id);
            Bytes first = pieces.front();
            auto parsed = ip::parseIpv4(first.data(), first.size());
            joiner.add(*parsed, 0);
        }
        QCOMPARE(joiner.pending(), Reassembly::kMaxDatagrams);
        // A last fragment that ends elsewhere than an earlier one said drops the datagram.
        Reassembly strict;
        auto pieces = ip::udpPackets(1, 2, 3, 4, data.data(), data.size(), 68, 1);
        Bytes last = pieces.back();
        auto parsedLast = ip::parseIpv4(last.data(), last.size());
        strict.add(*parsedLast, 0);
        Bytes liar = last;
        // Offsets count in units of 8 bytes: the true last piece begins at 96 and ends at 108, the
        // altered one begins at 104 and ends at 116. Both claim to be the last, which cannot be.
        liar[7] = static_cast<uint8_t>(liar[7] + 1);  // later offset, still "last"
        liar[10] = liar[11] = 0;
        auto parsedLiar = ip::parseIpv4(liar.data(), liar.size());
        QVERIFY(!strict.add(*parsedLiar, 0));
        // The whole datagram goes, including the correct piece that came first, because nothing
        // tells which of the two is right.
        QCOMPARE(strict.pending(), size_t(0));
    }
};

QTEST_GUILESS_MAIN(EnginePacketsTest)
#include "tst_engine_packets.moc"

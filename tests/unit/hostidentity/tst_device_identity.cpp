/*
 * Tests how a device identity is found: in a raw SMBIOS table, in the text of a machine id, and on
 * the machine that runs the test. The tables are built from the inside out, with structure()
 * making one entry, systemInfo() an entry that carries a UUID, and table() the whole buffer with
 * its header. walk() turns the outcome into text, with "none" for no identity, so a row can state
 * it as a plain string.
 */
#include <QtTest>

#include "device_identity.h"

using deviceidentity::Uuid;

namespace {

// One SMBIOS structure: type, formatted length, handle, the rest of the formatted part, strings.
std::vector<uint8_t> structure(uint8_t type, uint8_t length, std::vector<uint8_t> formattedTail,
                               std::vector<std::string> strings = {}) {
    // The handle is 0x1234 in little-endian order. The resize below pads or cuts the formatted
    // part to the declared length, so the two agree even for a length of 3, where part of the
    // handle is lost.
    std::vector<uint8_t> s = {type, length, 0x34, 0x12};
    s.insert(s.end(), formattedTail.begin(), formattedTail.end());
    s.resize(length, 0);
    for (const auto& str : strings) {
        s.insert(s.end(), str.begin(), str.end());
        s.push_back(0);
    }
    // The string set closes with an extra zero after the last string's own. With no strings there
    // must still be two zeros, hence this additional one.
    if (strings.empty())
        s.push_back(0);
    s.push_back(0);
    return s;
}

// The four header bytes and four string numbers put the UUID at offset 8. With length 27 it fills
// bytes 8 to 23 and three zero bytes follow.
std::vector<uint8_t> systemInfo(std::vector<uint8_t> uuid, uint8_t length = 27) {
    std::vector<uint8_t> tail = {1, 2, 3,
                                 4};  // manufacturer, product, version, serial string numbers
    tail.insert(tail.end(), uuid.begin(), uuid.end());
    return structure(1, length, tail, {"Maker", "Model"});
}

std::vector<uint8_t> table(std::vector<std::vector<uint8_t>> structures, int lengthAdjust = 0) {
    std::vector<uint8_t> body;
    for (auto& s : structures)
        body.insert(body.end(), s.begin(), s.end());
    // The header's last four bytes give the body length, low byte first. lengthAdjust makes that
    // number wrong on purpose while the bytes themselves stay as they are.
    uint32_t n = static_cast<uint32_t>(static_cast<int>(body.size()) + lengthAdjust);
    std::vector<uint8_t> t = {
        0, 3, 4, 0, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    t.insert(t.end(), body.begin(), body.end());
    return t;
}

// The first three fields are stored low byte first: 33 22 11 00 reads 00112233, 55 44 reads 4455
// and 77 66 reads 6677. The last eight bytes are read in order.
const std::vector<uint8_t> kStored = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                      0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

QString walk(const std::vector<uint8_t>& t) {
    auto uuid = deviceidentity::systemUuidFromTable(t);
    return uuid ? QString::fromStdString(deviceidentity::formatUuid(*uuid))
                : QStringLiteral("none");
}

}  // namespace

class DeviceIdentityTest : public QObject {
    Q_OBJECT
private slots:
    void smbiosWalk_data() {
        QTest::addColumn<std::vector<uint8_t>>("rsmb");
        QTest::addColumn<QString>("identity");
        const QString expected = "00112233-4455-6677-8899-AABBCCDDEEFF";
        auto bios = structure(0, 24, {}, {"Vendor", "1.0"});
        QTest::newRow("turned around") << table({bios, systemInfo(kStored)}) << expected;
        // At length 24 the 16 UUID bytes would just fit, yet the structure is passed over and the
        // next type 1 is used.
        QTest::newRow("short type 1 skipped")
            << table({systemInfo(std::vector<uint8_t>(16, 0x42), 24), systemInfo(kStored)})
            << expected;
        // Unlike a short structure, a UUID of all ones ends the search, so the good one behind it
        // is not used.
        QTest::newRow("all ones stops the walk")
            << table({systemInfo(std::vector<uint8_t>(16, 0xFF)), systemInfo(kStored)}) << "none";
        QTest::newRow("all zeros") << table({systemInfo(std::vector<uint8_t>(16, 0x00))}) << "none";
        QTest::newRow("no type 1") << table({bios, structure(127, 4, {})}) << "none";
        // A length below 4 can't even cover the structure's own header, so the walk gives up and
        // doesn't look for the next one.
        QTest::newRow("length below 4")
            << table({structure(0, 3, {}), systemInfo(kStored)}) << "none";
        auto cut = table({bios, systemInfo(kStored)});
        // The table has 8 + 36 + 40 = 84 bytes. Dropping 20 leaves 64, which is 20 bytes into the
        // second structure and in the middle of its UUID.
        cut.resize(cut.size() - 20);  // ends inside the type-1 structure
        QTest::newRow("ends mid-structure") << cut << "none";
        // The header claims 5040 bytes where 40 follow; the walk has to stop at the real end of
        // the buffer and still finds the UUID.
        QTest::newRow("declared longer than buffer")
            << table({systemInfo(kStored)}, 5000) << expected;
        // The header declares 46 of 76 bytes. The first structure takes 36, and the 10 left are
        // too few for the second, although its bytes are present.
        QTest::newRow("declared shorter than structure")
            << table({bios, systemInfo(kStored)}, -30) << "none";
        auto noTerminator = table({bios});
        noTerminator.pop_back();  // the string set never ends
        QTest::newRow("unterminated strings") << noTerminator << "none";
        QTest::newRow("empty") << std::vector<uint8_t>{} << "none";
        QTest::newRow("header only") << std::vector<uint8_t>{0, 3, 4, 0, 0, 0, 0, 0} << "none";
    }
    void smbiosWalk() {
        QFETCH(std::vector<uint8_t>, rsmb);
        QFETCH(QString, identity);
        QCOMPARE(walk(rsmb), identity);
        QCOMPARE(walk(rsmb), identity);  // no state between calls
    }

    void machineIdReading() {
        // The hex digits are taken in the order written, with no bytes turned around as in the
        // SMBIOS table. The newline that ends the file is tolerated.
        auto id = deviceidentity::uuidFromMachineId("3d1219c7c4c5404aaa1f6d2a48adfda4\n");
        QVERIFY(id.has_value());
        QCOMPARE(QString::fromStdString(deviceidentity::formatUuid(*id)),
                 QString("3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4"));
        QVERIFY(!deviceidentity::uuidFromMachineId("").has_value());
        QVERIFY(!deviceidentity::uuidFromMachineId("xyz").has_value());
        // The right length is not enough: an id of zeros is refused, and so is one with a single
        // character that isn't hex.
        QVERIFY(!deviceidentity::uuidFromMachineId(std::string(32, '0')).has_value());
        QVERIFY(!deviceidentity::uuidFromMachineId(std::string(31, 'a') + "g").has_value());
    }

    // The id handed out in place of the machine id. Expected values from the openssl tool:
    //   echo -n <id> | xxd -r -p | openssl dgst -sha256 -mac HMAC -macopt hexkey:<app key>
    void appSpecificIdFromMachineId_data() {
        QTest::addColumn<QString>("machineId");
        QTest::addColumn<QString>("identity");
        // The HMAC is taken over the 16 decoded bytes, not over the text, so the newline at the
        // end doesn't change the result.
        QTest::newRow("a machine") << "3d1219c7c4c5404aaa1f6d2a48adfda4\n"
                                   << "50A8013A-8553-45AE-431E-192BD701023E";
        QTest::newRow("another") << "00112233445566778899aabbccddeeff"
                                 << "2AC0D372-38CA-540D-B2BB-8E9D45E56923";
        QTest::newRow("unreadable") << "not a machine id"
                                    << "none";
        QTest::newRow("all zeros") << QString(32, '0') << "none";
    }
    void appSpecificIdFromMachineId() {
        QFETCH(QString, machineId);
        QFETCH(QString, identity);
        const auto id = deviceidentity::appSpecificIdFromMachineId(machineId.toStdString());
        QCOMPARE(id ? QString::fromStdString(deviceidentity::formatUuid(*id)) : "none", identity);
    }

    void thisMachineHasAStableIdentity() {
        // This reads the real machine, so the test needs one that can supply an identity.
        auto a = deviceidentity::readDeviceIdentity();
        auto b = deviceidentity::readDeviceIdentity();
        QVERIFY(a.has_value());
        QCOMPARE(*a, *b);
        QCOMPARE(deviceidentity::formatUuid(*a).size(), size_t(36));
        // Where the firmware has no UUID, what stands in is never the machine id itself.
        QFile machineId("/etc/machine-id");
        // Where the file can't be opened this check is skipped, and a content that yields no UUID
        // passes.
        if (machineId.open(QIODevice::ReadOnly)) {
            const auto raw = deviceidentity::uuidFromMachineId(machineId.readAll().toStdString());
            QVERIFY(!raw || *raw != *a);
        }
    }
};

QTEST_APPLESS_MAIN(DeviceIdentityTest)
#include "tst_device_identity.moc"

// The Linux interface rows, read from a folder laid out as /sys/class/net.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sstream>

#include "interface_rows_linux.h"

using traffic::InterfaceRow;

namespace {

struct Interface {
    const char* name;
    const char* ifindex;
    const char* flags;
    const char* address;
    const char* rxBytes;
    const char* txBytes;
    const char* txPackets;
};

// The files the kernel has for each interface, each value on one line as sysfs writes it.
bool write(const QDir& root, const Interface& i) {
    const QString dir = root.filePath(i.name);
    if (!QDir().mkpath(dir + "/statistics"))
        return false;
    const std::pair<const char*, const char*> files[] = {{"ifindex", i.ifindex},
                                                         {"flags", i.flags},
                                                         {"address", i.address},
                                                         {"statistics/rx_bytes", i.rxBytes},
                                                         {"statistics/tx_bytes", i.txBytes},
                                                         {"statistics/tx_packets", i.txPackets}};
    for (const auto& [file, value] : files) {
        QFile f(dir + "/" + file);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QByteArray(value) + "\n");
    }
    return true;
}

}  // namespace

class InterfaceRowsTest : public QObject {
    Q_OBJECT
private slots:
    void rowsFromSysfs() {
        QTemporaryDir root;
        // Listed in no particular order; the kernel's order is the ifindex.
        const Interface interfaces[] = {
            {"wlan0", "3", "0x1003", "52:54:00:ab:cd:ef", "300", "200", "4"},
            {"lo", "1", "0x9", "00:00:00:00:00:00", "999999", "999999", "999"},
            {"br0", "12", "0x1003", "52:54:00:ab:cd:ef", "70", "70", "7"},
            {"eth0", "2", "0x1003", "02:42:AC:11:00:02", "6000000000", "5000000000", "8"},
            {"tovren0", "9", "0x1091", "", "40", "30", "2"},
            {"ib0", "10", "0x1003", "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03", "1", "2",
             "3"},
        };
        for (const Interface& i : interfaces)
            QVERIFY(write(QDir(root.path()), i));

        const std::vector<InterfaceRow> rows = traffic::interfaceRowsIn(root.path().toStdString());
        // Loopback left out, the rest in ifindex order.
        QCOMPARE(rows.size(), size_t(5));
        const InterfaceRow& eth0 = rows[0];
        // Counters beyond 32 bits survive; received bytes stand in for the unicast octets and
        // sent packets for the unicast packets.
        QCOMPARE(eth0.inOctets, uint64_t(6000000000));
        QCOMPARE(eth0.outOctets, uint64_t(5000000000));
        QCOMPARE(eth0.inUcastOctets, uint64_t(6000000000));
        QCOMPARE(eth0.outUcastPkts, uint64_t(8));
        QCOMPARE(traffic::hardwareKey(eth0.hardwareAddress), std::string("02:42:ac:11:00:02"));
        QCOMPARE(traffic::hardwareKey(rows[1].hardwareAddress), std::string("52:54:00:ab:cd:ef"));
        QCOMPARE(rows[1].inOctets, uint64_t(300));
        QCOMPARE(traffic::hardwareKey(rows[2].hardwareAddress), std::string("00:00:00:00:00:00"));
        QCOMPARE(rows[2].outOctets, uint64_t(30));
        QCOMPARE(traffic::hardwareKey(rows[3].hardwareAddress), std::string("80:00:02:08:fe:80"));
        QCOMPARE(traffic::hardwareKey(rows[4].hardwareAddress), std::string("52:54:00:ab:cd:ef"));

        // eth0 + wlan0 + tovren0 + ib0; the bridge shares wlan0's address and comes later, so
        // it counts nothing.
        std::ostringstream out;
        QCOMPARE(traffic::toDecimal(traffic::totalOf(rows, out)), std::string("11000000573"));
        QCOMPARE(out.str(), std::string("ALL BYTES : 11000000573\n"));
    }

    void noInterfacesNoLine() {
        QTemporaryDir root;
        std::ostringstream out;
        QCOMPARE(traffic::toDecimal(
                     traffic::totalOf(traffic::interfaceRowsIn(root.path().toStdString()), out)),
                 std::string("0"));
        QCOMPARE(out.str(), std::string());
        QVERIFY(traffic::interfaceRowsIn("/nonexistent-folder-for-tovren").empty());
    }
};

QTEST_APPLESS_MAIN(InterfaceRowsTest)
#include "tst_interface_rows.moc"

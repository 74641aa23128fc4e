// The bridge contract both sides share: the Start map's keys in wire order with their types, the
// field each key fills, a round trip through the method-call encoding, and how the host reads a
// malformed map.

#include <QTest>

#include "bridge_contract.h"
#include "standard_codec.h"
#include "start_values_sample.h"

using bridge::StartValues;
using viewhost::EncodableMap;
using viewhost::EncodableValue;

// Starts from a sample in which each text field holds "v-" plus its own key and UPDATEWAIT holds
// 7, so a value under the wrong key or in the wrong field shows up by name. The slots compare the
// sample's map with a separately stated key list, carry a map through the method-call encoding and
// back, and feed altered copies of that map to fromMap. The last check is table-driven: its data
// function pairs each map with the StartValues expected from it. The metatype declarations let
// both types serve as column types.
Q_DECLARE_METATYPE(viewhost::EncodableMap)
Q_DECLARE_METATYPE(bridge::StartValues)

namespace {

// The wire order, stated here on its own so that a change to the header shows.
const std::vector<std::string> kWireOrder = {"APPNAME",
                                             "APPURL",
                                             "TOKEN",
                                             "DEVICEID",
                                             "VERSION",
                                             "UA",
                                             "APP",
                                             "SERVERID",
                                             "SERVERNAME",
                                             "SERVERCONFIG",
                                             "SERVERCORE",
                                             "ROUTINGMODE",
                                             "MTU",
                                             "SOCKSPORT",
                                             "LOCAL_DNS",
                                             "LOCAL_DNS_PORT",
                                             "DNS",
                                             "PREF_PREFER_IPV6",
                                             "UPDATEWAIT",
                                             "CONNTEXT",
                                             "SINGMEM",
                                             "SING_WS",
                                             "SING_NDR",
                                             "SING_EAR",
                                             "NEPTNSIP",
                                             "NEPTSUBNIP",
                                             "NEIPv4SettingsIP",
                                             "NEIPv6SettingsIP",
                                             "NEIPv6PrefixL",
                                             "IOSLDIP",
                                             "XMEMLIMIT",
                                             "LOGDIR"};

// The map is taken by value, so the caller's full map stays intact for later rows. set replaces
// the value of a key that is already present, where append would add a second entry.
EncodableMap withEntry(EncodableMap map, const std::string& key, EncodableValue value) {
    map.set(key, std::move(value));
    return map;
}

}  // namespace

// Qt Test finds the data function by its name plus _data, so hostReadingOfAMalformedMap and its
// partner must be renamed together.
class TestBridgeContract : public QObject {
    Q_OBJECT

private slots:
    // If two fields were swapped in toMap, TOKEN might carry "v-DEVICEID"; the value check inside
    // the loop would stop there and print the key with the value it found.
    void keysInWireOrderEachFillingItsOwnField() {
        const EncodableMap map = startValuesNamedByKey().toMap();
        std::vector<std::string> keys;
        for (const auto& [key, value] : map) {
            keys.push_back(*key.getIf<std::string>());
            // UPDATEWAIT is the one entry sent as an int32; the other keys must carry text.
            const EncodableValue expected = keys.back() == "UPDATEWAIT"
                                                ? EncodableValue(int32_t{7})
                                                : EncodableValue("v-" + keys.back());
            QVERIFY2(value == expected, (keys.back() + " = " + viewhost::describe(value)).c_str());
        }
        // Comparing the whole list also catches a key that was dropped, added or repeated, which
        // the per-entry check above cannot see.
        QCOMPARE(keys, kWireOrder);
    }

    void roundTripThroughTheMethodEncoding() {
        StartValues values = startValuesNamedByKey();
        // This is the smallest int32. It is written as a subtraction because 2147483648 does not
        // fit in a 32-bit int, so negating that literal would not give an int.
        values.UPDATEWAIT = -2147483647 - 1;
        // The three escaped bytes are one UTF-8 character, an en dash, so the text's byte length
        // differs from its character count.
        values.SERVERNAME = "Frankfurt \xe2\x80\x93 2";
        values.LOGDIR = "";
        const auto bytes = viewhost::StandardMethodCodec::encodeMethodCall(
            {bridge::method::kStart, values.toMap()});
        const viewhost::MethodCall call = viewhost::StandardMethodCodec::decodeMethodCall(bytes);
        QCOMPARE(call.method, std::string("Start"));
        // The pointer refers into call, so call has to stay alive until fromMap has read the map.
        const EncodableMap* map = call.arguments.getIf<EncodableMap>();
        QVERIFY(map);
        const StartValues back = StartValues::fromMap(*map);
        QVERIFY2(back == values, startValuesDifferences(back, values).c_str());
    }

    // The UI module always sends every key with its type; the host still reads anything else
    // without failing, field by field.
    void hostReadingOfAMalformedMap_data() {
        QTest::addColumn<EncodableMap>("map");
        QTest::addColumn<StartValues>("expected");
        const StartValues sample = startValuesNamedByKey();
        const EncodableMap full = sample.toMap();

        QTest::newRow("empty map") << EncodableMap() << StartValues{};
        // The map is rebuilt entry by entry with append, which leaves the order of the remaining
        // keys unchanged.
        EncodableMap withoutMtu;
        for (const auto& [key, value] : full)
            if (!(key == EncodableValue("MTU")))
                withoutMtu.append(key, value);
        StartValues noMtu = sample;
        noMtu.MTU.clear();
        QTest::newRow("key absent") << withoutMtu << noMtu;
        // A number under a text key is not converted: int32 1500 leaves MTU empty, the same result
        // as a missing key.
        StartValues intMtu = sample;
        intMtu.MTU.clear();
        QTest::newRow("text as int") << withEntry(full, "MTU", int32_t{1500}) << intMtu;
        StartValues textWait = sample;
        // The reverse also holds: the text "10" is not parsed, so UPDATEWAIT reads as 0, not 10.
        textWait.UPDATEWAIT = 0;
        QTest::newRow("UPDATEWAIT as text") << withEntry(full, "UPDATEWAIT", "10") << textWait;
        StartValues wide = sample;
        // Integer width is the exception to strict typing: an int64 of 12 is accepted for
        // UPDATEWAIT although toMap sends an int32.
        wide.UPDATEWAIT = 12;
        QTest::newRow("UPDATEWAIT as int64") << withEntry(full, "UPDATEWAIT", int64_t{12}) << wide;
        // A decoded map keeps duplicates; the last one counts, as in the sender's own map.
        EncodableMap twice = full;
        // append is needed here, since set would replace the first TOKEN and leave no duplicate to
        // test.
        twice.append("TOKEN", "second");
        StartValues last = sample;
        last.TOKEN = "second";
        QTest::newRow("duplicate key") << twice << last;
        EncodableMap extra = full;
        // One extra entry has a key that is not text and the other an unknown text key; neither
        // may disturb the fields read from the rest.
        extra.append(int32_t{1}, "not a text key");
        extra.append("UNKNOWN", "ignored");
        QTest::newRow("other keys ignored") << extra << sample;
    }
    void hostReadingOfAMalformedMap() {
        QFETCH(EncodableMap, map);
        QFETCH(StartValues, expected);
        const StartValues read = StartValues::fromMap(map);
        QVERIFY2(read == expected, startValuesDifferences(read, expected).c_str());
    }
};

QTEST_APPLESS_MAIN(TestBridgeContract)
#include "tst_bridge_contract.moc"

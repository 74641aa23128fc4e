// The standard value and method-call encoding: round trips, the wire format pinned byte for byte,
// and hostile input that must end in a DecodeError.

#include <QTest>
#include <cmath>
#include <limits>

#include "standard_codec.h"

using namespace viewhost;

// Checks the encoding from both directions: values are encoded and decoded again, and fixed byte
// strings written as hex are compared with the encoder's output or given to the decoder. Most
// slots come as a pair, where the _data function fills a table and the slot of the same name runs
// once per row. The pinned rows matter beyond the round trips, because an encoder and decoder
// changed in the same wrong way would still agree with each other. The metatype declarations let
// values and byte vectors be table columns.
Q_DECLARE_METATYPE(viewhost::EncodableValue)
Q_DECLARE_METATYPE(viewhost::Bytes)

namespace {

// fromHex skips characters that are not hex digits, so the spaces in the literals only group bytes
// for the reader: "07 02 6869" gives the four bytes 07 02 68 69.
Bytes hex(const char* text) {
    Bytes out;
    QByteArray raw = QByteArray::fromHex(QByteArray(text));
    out.assign(raw.begin(), raw.end());
    return out;
}

// Both sides of a comparison pass through here, so the grouping in the literals does not matter
// and a mismatch prints as readable hex.
QByteArray toHex(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()))
        .toHex(' ');
}

// Wraps a null in the given number of one-element lists: nested(0) is null and nested(2) is
// [[null]]. The innermost null does not count towards the depth limit.
EncodableValue nested(int levels) {
    EncodableValue v;
    for (int i = 0; i < levels; ++i)
        v = EncodableList{v};
    return v;
}

}  // namespace

class TestValueCodec : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data() {
        QTest::addColumn<EncodableValue>("value");
        QTest::newRow("null") << EncodableValue();
        QTest::newRow("true") << EncodableValue(true);
        QTest::newRow("false") << EncodableValue(false);
        QTest::newRow("int32 min") << EncodableValue(std::numeric_limits<int32_t>::min());
        QTest::newRow("int32 max") << EncodableValue(std::numeric_limits<int32_t>::max());
        QTest::newRow("int64 min") << EncodableValue(std::numeric_limits<int64_t>::min());
        QTest::newRow("int64 max") << EncodableValue(std::numeric_limits<int64_t>::max());
        QTest::newRow("double") << EncodableValue(-1234.5e-300);
        QTest::newRow("double inf") << EncodableValue(std::numeric_limits<double>::infinity());
        QTest::newRow("empty string") << EncodableValue(std::string());
        // The text mixes characters of one, two, three and four UTF-8 bytes.
        QTest::newRow("unicode string") << EncodableValue(
            "Tovren \xd8\xa7\xdb\x8c\xd8\xb1\xd8\xa7\xd9\x86 \xe4\xb8\xad \xf0\x9f\x9a\x80");
        // These four lengths sit on either side of the points where the size prefix grows: 253 is
        // the last one-byte size and 65535 the last that fits a uint16.
        QTest::newRow("string 253") << EncodableValue(std::string(253, 'a'));
        QTest::newRow("string 254") << EncodableValue(std::string(254, 'b'));
        QTest::newRow("string 65535") << EncodableValue(std::string(65535, 'c'));
        QTest::newRow("string 65536") << EncodableValue(std::string(65536, 'd'));
        QTest::newRow("bytes") << EncodableValue(std::vector<uint8_t>{0, 1, 254, 255});
        QTest::newRow("int32 list") << EncodableValue(std::vector<int32_t>{-1, 0, 7, INT32_MAX});
        QTest::newRow("int64 list") << EncodableValue(std::vector<int64_t>{INT64_MIN, 3});
        QTest::newRow("double list") << EncodableValue(std::vector<double>{0.5, -2.25, 1e100});
        // An empty list of doubles must come back as that type, not as the general empty list of
        // the next row.
        QTest::newRow("empty typed list") << EncodableValue(std::vector<double>{});
        QTest::newRow("empty list") << EncodableValue(EncodableList{});
        QTest::newRow("empty map") << EncodableValue(EncodableMap{});
        // A string after a byte puts the double of the list at an odd offset: alignment counts.
        QTest::newRow("mixed list") << EncodableValue(
            EncodableList{"x", 2.5, std::vector<int32_t>{1, 2}, std::vector<uint8_t>{9},
                          std::vector<int64_t>{5}, EncodableValue(int64_t{1} << 40)});
        // Keys may be numbers, null, a bool or even a list, and they are deliberately not in
        // sorted order.
        QTest::newRow("map keys of every kind")
            << EncodableValue(EncodableMap{{"b", 1},
                                           {"a", 2},
                                           {7, "seven"},
                                           {EncodableValue(), true},
                                           {EncodableList{1, "x"}, EncodableMap{{"in", 0.25}}},
                                           {false, std::vector<double>{1.5}}});
        QTest::newRow("nested at the depth limit") << nested(StandardMessageCodec::kMaxDepth);
    }

    void roundTrip() {
        QFETCH(EncodableValue, value);
        Bytes bytes = StandardMessageCodec::encode(value);
        EncodableValue back = StandardMessageCodec::decode(bytes);
        QVERIFY2(back == value, describe(back).c_str());
        // The type name is compared as well, so a value that came back as another type would be
        // reported by name.
        QCOMPARE(typeName(back), typeName(value));
    }

    // The keys z, a, m are unsorted, so a map that sorted its keys would fail. Replacing a must
    // leave it second, while the new key b goes last.
    void mapKeepsInsertionOrder() {
        EncodableMap map{{"z", 1}, {"a", 2}, {"m", 3}};
        map.set("a", 20);  // replaced in place
        map.set("b", 4);   // appended
        auto back = StandardMessageCodec::decode(StandardMessageCodec::encode(map));
        const auto& entries = back.getIf<EncodableMap>()->entries();
        QStringList keys;
        for (const auto& e : entries)
            keys << QString::fromStdString(*e.first.getIf<std::string>());
        QCOMPARE(keys, QStringList({"z", "a", "m", "b"}));
        QCOMPARE(*back.getIf<EncodableMap>()->find("a"), EncodableValue(20));
    }

    // These values need their own checks: NaN is unequal to itself, and -0.0 compares equal to
    // 0.0, so only signbit shows a lost sign.
    void doubleSpecials() {
        for (double d : {-0.0, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::denorm_min()}) {
            auto back = StandardMessageCodec::decode(StandardMessageCodec::encode(d));
            double got = *back.getIf<double>();
            QCOMPARE(std::signbit(got), std::signbit(d));
            QCOMPARE(std::isnan(got), std::isnan(d));
            if (!std::isnan(d))
                QCOMPARE(got, d);
        }
    }

    void pinnedBytes_data() {
        QTest::addColumn<EncodableValue>("value");
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("null") << EncodableValue() << hex("00");
        QTest::newRow("true") << EncodableValue(true) << hex("01");
        QTest::newRow("false") << EncodableValue(false) << hex("02");
        QTest::newRow("int32 1") << EncodableValue(1) << hex("03 01000000");
        // Integers are little-endian two's complement, so -2, or 0xfffffffe, is written as fe ff
        // ff ff.
        QTest::newRow("int32 -2") << EncodableValue(-2) << hex("03 feffffff");
        QTest::newRow("int64 2^32")
            << EncodableValue(int64_t{1} << 32) << hex("04 0000000001000000");
        // Doubles are aligned to 8 from the start of the message.
        QTest::newRow("double 1.0")
            << EncodableValue(1.0) << hex("06 00000000000000 000000000000f03f");
        QTest::newRow("string hi") << EncodableValue("hi") << hex("07 02 6869");
        QTest::newRow("bytes") << EncodableValue(std::vector<uint8_t>{1, 2}) << hex("08 02 0102");
        // The elements of an int32 list start at a multiple of 4: tag and count fill offsets 0 and
        // 1, so two zero bytes follow.
        QTest::newRow("int32 list")
            << EncodableValue(std::vector<int32_t>{1}) << hex("09 01 0000 01000000");
        // Eight-byte elements start at a multiple of 8, which takes six zero bytes after the
        // two-byte head.
        QTest::newRow("int64 list") << EncodableValue(std::vector<int64_t>{-1})
                                    << hex("0a 01 000000000000 ffffffffffffffff");
        QTest::newRow("double list") << EncodableValue(std::vector<double>{2.0})
                                     << hex("0b 01 000000000000 0000000000000040");
        // A single int32 is not padded: its tag is at offset 2 and its four bytes begin at offset
        // 3.
        QTest::newRow("list") << EncodableValue(EncodableList{1, "a"})
                              << hex("0c 02 03 01000000 07 01 61");
        // The tag 06 is at offset 5, so two zero bytes bring the double to offset 8. Padding thus
        // depends on everything written before it, and a value's bytes cannot simply be moved to
        // another offset.
        QTest::newRow("list, double after a string")
            << EncodableValue(EncodableList{"x", 2.5})
            << hex("0c 02 07 01 78 06 0000 0000000000000440");
        // The count is of entries, not of values: 02 is followed by key, value, key, value.
        QTest::newRow("map") << EncodableValue(EncodableMap{{"a", EncodableValue()}, {1, true}})
                             << hex("0d 02 07 01 61 00 03 01000000 01");
    }

    void pinnedBytes() {
        QFETCH(EncodableValue, value);
        QFETCH(Bytes, bytes);
        QCOMPARE(toHex(StandardMessageCodec::encode(value)), toHex(bytes));
        // Decoding the pinned bytes tests the reader on its own, without relying on what the
        // encoder produced.
        QVERIFY(StandardMessageCodec::decode(bytes) == value);
    }

    // The first size byte doubles as a marker: up to 253 it is the size itself, while fe and ff
    // announce a uint16 or a uint32. That is why 254 becomes fe fe00 and not a bare fe.
    void sizeEncoding_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<Bytes>("prefix");
        QTest::newRow("253: one byte") << 253 << hex("07 fd");
        QTest::newRow("254: 254 + uint16") << 254 << hex("07 fe fe00");
        QTest::newRow("65535: 254 + uint16") << 65535 << hex("07 fe ffff");
        QTest::newRow("65536: 255 + uint32") << 65536 << hex("07 ff 00000100");
    }

    void sizeEncoding() {
        QFETCH(int, length);
        QFETCH(Bytes, prefix);
        Bytes bytes = StandardMessageCodec::encode(std::string(static_cast<size_t>(length), 'q'));
        // For length 254 the prefix has 4 bytes, tag included, so the whole message must be 258
        // bytes long.
        QCOMPARE(bytes.size(), prefix.size() + static_cast<size_t>(length));
        QCOMPARE(toHex(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(prefix.size()))),
                 toHex(prefix));
    }

    // A method call is two values in a row, name then arguments, with null arguments still written
    // as 00. A reply starts with a flag byte: 00 is followed by the result, 01 by code, message
    // and details.
    void methodCodecPinned() {
        QCOMPARE(toHex(StandardMethodCodec::encodeMethodCall({"Start", EncodableValue()})),
                 toHex(hex("07 05 5374617274 00")));
        QCOMPARE(toHex(StandardMethodCodec::encodeSuccessEnvelope(true)), toHex(hex("00 01")));
        QCOMPARE(
            toHex(StandardMethodCodec::encodeErrorEnvelope("E", std::nullopt, EncodableValue())),
            toHex(hex("01 07 01 45 00 00")));
        QCOMPARE(toHex(StandardMethodCodec::encodeErrorEnvelope("E", "m", 3)),
                 toHex(hex("01 07 01 45 07 01 6d 03 03000000")));

        // The double lies behind the method name, so writer and reader must count its alignment
        // from the same starting point. Counted from the start of the message, it goes from offset
        // 10 to 16.
        MethodCall call = StandardMethodCodec::decodeMethodCall(
            StandardMethodCodec::encodeMethodCall({"Go", EncodableMap{{"k", 2.5}}}));
        QCOMPARE(call.method, std::string("Go"));
        QVERIFY(call.arguments == EncodableValue(EncodableMap{{"k", 2.5}}));
    }

    void envelopes() {
        auto ok =
            StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope("v"));
        QCOMPARE(ok.kind, MethodReply::Kind::Success);
        QVERIFY(ok.value == EncodableValue("v"));

        auto err = StandardMethodCodec::decodeEnvelope(
            StandardMethodCodec::encodeErrorEnvelope("CODE", "text", EncodableList{1}));
        QCOMPARE(err.kind, MethodReply::Kind::Error);
        QCOMPARE(err.errorCode, std::string("CODE"));
        // The fallback "?" makes a missing message fail as an ordinary mismatch.
        QCOMPARE(err.errorMessage.value_or("?"), std::string("text"));
        QVERIFY(err.errorDetails == EncodableValue(EncodableList{1}));

        // A null message decodes to no message at all, which is distinct from an empty string.
        auto nullMessage = StandardMethodCodec::decodeEnvelope(hex("01 07 01 45 00 00"));
        QVERIFY(!nullMessage.errorMessage.has_value());

        // A trailing stack trace string is accepted.
        auto traced = StandardMethodCodec::decodeEnvelope(hex("01 07 01 45 00 00 07 02 6174"));
        QCOMPARE(traced.kind, MethodReply::Kind::Error);

        // An empty reply means that nobody implemented the method. Only envelopes read it so; for
        // a plain value or a method call, empty input is an error.
        QCOMPARE(StandardMethodCodec::decodeEnvelope(Bytes{}).kind,
                 MethodReply::Kind::NotImplemented);
    }

    void badValues_data() {
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("empty") << Bytes{};
        QTest::newRow("int32 truncated") << hex("03 0100");
        QTest::newRow("int64 truncated") << hex("04 01000000000000");
        QTest::newRow("double without its padding") << hex("06 0000");
        QTest::newRow("double truncated") << hex("06 00000000000000 0000f03f");
        QTest::newRow("string shorter than declared") << hex("07 05 6162");
        QTest::newRow("size 254 without its uint16") << hex("07 fe 01");
        QTest::newRow("size 255 without its uint32") << hex("07 ff 0100");
        // The declared size is 4294967295 bytes but one follows. Only a DecodeError passes, so an
        // allocation failure from trusting the size would fail this row.
        QTest::newRow("string of 4 GiB declared") << hex("07 ff ffffffff 61");
        QTest::newRow("byte list of 4 GiB declared") << hex("08 ff ffffffff 00");
        // The count 0x3fffffff times 4 bytes is just under 4 GiB; the eight-byte lists below use
        // 0x1fffffff to reach about the same size.
        QTest::newRow("int32 list huge") << hex("09 ff ffffff3f 00000000");
        QTest::newRow("int64 list huge") << hex("0a ff ffffff1f 0000 0000000000000000");
        QTest::newRow("double list huge") << hex("0b ff ffffff1f 0000 0000000000000000");
        QTest::newRow("int32 list missing its padding") << hex("09 01 00");
        QTest::newRow("list of 4 G elements") << hex("0c ff ffffffff 00 00");
        QTest::newRow("map of 2 G entries") << hex("0d ff ffffff7f 00 00");
        QTest::newRow("map with a key but no value") << hex("0d 01 00");
        QTest::newRow("list element missing") << hex("0c 02 00");
        QTest::newRow("obsolete type 5") << hex("05 01 30");
        QTest::newRow("type 14") << hex("0e 00");
        QTest::newRow("type 255") << hex("ff");
        // c3 opens a two-byte sequence, but 28 is not a continuation byte.
        QTest::newRow("invalid UTF-8") << hex("07 02 c328");
        // These bytes would decode to U+D800, a surrogate, which UTF-8 does not allow.
        QTest::newRow("UTF-8 surrogate") << hex("07 03 eda080");
        // c0 af is a two-byte spelling of "/", which must be written as the single byte 2f.
        QTest::newRow("UTF-8 overlong") << hex("07 02 c0af");
        QTest::newRow("trailing bytes") << hex("00 00");
        // The loop turns the fill into 100000 repeats of 0c 01, each a list of one element, and
        // the final 00 closes the innermost. The message is otherwise well formed, so the depth
        // limit has to refuse it.
        Bytes bomb(2 * 100000, 0x0c);
        for (size_t i = 1; i < bomb.size(); i += 2)
            bomb[i] = 1;
        bomb.push_back(0);
        QTest::newRow("nesting bomb") << bomb;
        // Each 0d 01 00 opens a map with one entry and a null key, whose value is the next map, so
        // the nesting runs through map values.
        Bytes mapBomb;
        for (int i = 0; i < 1000; ++i)
            mapBomb.insert(mapBomb.end(), {0x0d, 0x01, 0x00});
        QTest::newRow("map nesting bomb") << mapBomb;
    }

    void badValues() {
        QFETCH(Bytes, bytes);
        QVERIFY_THROWS_EXCEPTION(DecodeError, StandardMessageCodec::decode(bytes));
    }

    void depthLimit() {
        Bytes atLimit = StandardMessageCodec::encode(nested(StandardMessageCodec::kMaxDepth));
        QVERIFY(StandardMessageCodec::decode(atLimit) == nested(StandardMessageCodec::kMaxDepth));
        Bytes beyond = atLimit;
        // The encoder refuses to go past the limit, so the extra level is added by hand: 0c 01
        // wraps the message in one more list. This works because the message has no padded values
        // whose alignment would shift.
        beyond.insert(beyond.begin(), {0x0c, 0x01});
        QVERIFY_THROWS_EXCEPTION(DecodeError, StandardMessageCodec::decode(beyond));
        QVERIFY_THROWS_EXCEPTION(
            EncodeError, StandardMessageCodec::encode(nested(StandardMessageCodec::kMaxDepth + 1)));
    }

    void encoderRefusesInvalidUtf8() {
        // The byte ff never occurs in UTF-8.
        QVERIFY_THROWS_EXCEPTION(EncodeError, StandardMessageCodec::encode(std::string("\xff")));
    }

    void badMethodCalls_data() {
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("empty") << Bytes{};
        QTest::newRow("name is not a string") << hex("03 01000000 00");
        // Arguments may be null but not left out: after the name "A" at least a 00 must follow.
        QTest::newRow("arguments missing") << hex("07 01 41");
        QTest::newRow("trailing bytes") << hex("07 01 41 00 00");
        QTest::newRow("arguments truncated") << hex("07 01 41 07 09 61");
    }

    void badMethodCalls() {
        QFETCH(Bytes, bytes);
        QVERIFY_THROWS_EXCEPTION(DecodeError, StandardMethodCodec::decodeMethodCall(bytes));
    }

    void badEnvelopes_data() {
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("unknown flag") << hex("02 00");
        QTest::newRow("success without a value") << hex("00");
        QTest::newRow("success with trailing bytes") << hex("00 01 01");
        QTest::newRow("error code not a string") << hex("01 03 01000000 00 00");
        // The message has to be a string or null; an int is not converted to text.
        QTest::newRow("error message an int") << hex("01 07 01 45 03 01000000 00");
        QTest::newRow("error details missing") << hex("01 07 01 45 00");
        QTest::newRow("stack trace not a string") << hex("01 07 01 45 00 00 01");
        // The empty string 07 00 is taken as the optional stack trace, so the 00 after it is one
        // value too many.
        QTest::newRow("error with trailing bytes") << hex("01 07 01 45 00 00 07 00 00");
    }

    void badEnvelopes() {
        QFETCH(Bytes, bytes);
        QVERIFY_THROWS_EXCEPTION(DecodeError, StandardMethodCodec::decodeEnvelope(bytes));
    }
};

QTEST_APPLESS_MAIN(TestValueCodec)
#include "tst_value_codec.moc"

/*
 * Checks Filter's two text codings, its JSON and email validation and its file-size text, along
 * with the Base64 and UTF-8 helpers of textcodec. The codings are covered from three sides: seeded
 * random round trips, pinned outputs, and broken input whose fallback result is compared. The
 * email matcher runs on a hand-written table and against a regex on random texts. The slots share
 * no state apart from the constant kDevice, so their order does not matter.
 */
#include <QtTest>
#include <random>
#include <regex>

#include "shell/filter.h"
#include "shell/text_codec.h"

namespace {

// The "coded" column of pinnedVectors holds only for this exact password, so changing it means
// producing those values again. One wrong password in failuresFallBack differs from it in the last
// character alone.
const std::string kDevice = "0F3C2A1B-9E8D-4C7B-A6F5-1234567890AB";

// Random UTF-8 text mixing ASCII, two-, three- and four-byte characters.
std::string randomText(std::mt19937& rng, size_t maxLen) {
    // Each entry is one whole character, so every concatenation is valid UTF-8. A partial sequence
    // here would break the round trip, because malformed bytes come back from decrypt as U+FFFD.
    // "+", "/", "=" and "|" also occur in the coded output, so they must survive as plain text
    // too.
    static const std::vector<std::string> pieces = {"a",
                                                    "Z",
                                                    "0",
                                                    "9",
                                                    " ",
                                                    "{",
                                                    "\"",
                                                    "\n",
                                                    "+",
                                                    "/",
                                                    "=",
                                                    "|",
                                                    "?",
                                                    "\xC3\xA9",
                                                    "\xD8\xB3",
                                                    "\xDB\x8C",
                                                    "\xE4\xB8\xAD",
                                                    "\xE2\x82\xAC",
                                                    "\xF0\x9F\x98\x80",
                                                    "\xEF\xBF\xBD"};
    // Both bounds are inclusive: a length of 0 gives the empty string, and the -1 keeps the index
    // inside the list. maxLen counts characters, not bytes, so 300 can mean up to 1200 bytes.
    std::uniform_int_distribution<size_t> len(0, maxLen), pick(0, pieces.size() - 1);
    std::string s;
    for (size_t n = len(rng); n > 0; --n)
        s += pieces[pick(rng)];
    return s;
}

}  // namespace

// Qt Test runs a slot once for each row filled in by the slot of the same name with the suffix
// _data, and just once where there is none.
class FilterTest : public QObject {
    Q_OBJECT
private slots:
    void roundTripsAnyText() {
        // The fixed seed repeats the same texts on each run with a given standard library, so a
        // failure can be reproduced.
        std::mt19937 rng(20261215);
        for (int i = 0; i < 2000; ++i) {
            // The first 1000 rounds stay at 12 characters or fewer, where empty and very short
            // texts come up often; the rest go up to 300.
            std::string t = randomText(rng, i < 1000 ? 12 : 300);
            std::string scrambled = Filter::sharedEncrypt(t);
            QCOMPARE(Filter::sharedDecrypt(scrambled), t);
            // Drawn from the same characters, so the password may be empty, hold line breaks or be
            // non-ASCII.
            std::string password = randomText(rng, 40);
            std::string coded = Filter::encrypt(t, password);
            QCOMPARE(Filter::decrypt(coded, password), t);
            // Neither output ever holds a "0", and both use only Base64 letters, "1"-"9" and the
            // marker.
            for (const std::string* out : {&scrambled, &coded})
                for (char c : *out)
                    QVERIFY2(c != '0' && (std::isalnum(static_cast<unsigned char>(c)) || c == '+' ||
                                          c == '/' || c == '=' || c == Filter::kZeroMarker),
                             out->c_str());
        }
    }

    // Only the shared coding maps empty to empty. The password coding gives a non-empty result
    // even for "" (see the "empty" row of pinnedVectors), so here just its round trip is checked.
    void emptyTextStaysEmpty() {
        QCOMPARE(Filter::sharedEncrypt(""), std::string());
        QCOMPARE(Filter::sharedDecrypt(""), std::string());
        QCOMPARE(Filter::decrypt(Filter::encrypt("", kDevice), kDevice), std::string());
    }

    // Fixed input to fixed output for our table. The expected values were produced by an
    // independent script (Python's base64 and the openssl command for AES).
    void pinnedVectors_data() {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("scrambled");
        QTest::addColumn<QString>("coded");
        QTest::newRow("ascii") << "hello"
                               << "YUdWc2JHJj|="
                               << "c3pmd3VxZkVWSHppczp2WG1mYSNyZz|9";
        // toStdString() hands the coders UTF-8, so this row pins the result for two-byte
        // characters.
        QTest::newRow("persian") << QString::fromUtf8("سلام دنیا")
                                 << "I|xQWmhOaW4jWVVnI|svWmh|dU|jS2M9"
                                 << "SVJUdkJZbUVCZnVMQ3ZYZExjcVR|dSpNO1J+bktQJm9KJktQRUIhbHMhTT|=";
        QTest::newRow("json") << "{\"a\":1}"
                              << "ZXlKaElqb3hmUT|9"
                              << "K2JQbGx6L3J6bVJZO1VMeFhMZEpnQT|9";
        QTest::newRow("empty") << ""
                               << ""
                               << "YjpQL1hGSE1+ci9DYmhFR29wWTpYQT|9";
    }
    // Comparing with fixed text works only because equal input and password give equal output; a
    // random salt in encrypt would break these rows.
    void pinnedVectors() {
        QFETCH(QString, plain);
        QFETCH(QString, scrambled);
        QFETCH(QString, coded);
        QCOMPARE(QString::fromStdString(Filter::sharedEncrypt(plain.toStdString())), scrambled);
        QCOMPARE(QString::fromStdString(Filter::encrypt(plain.toStdString(), kDevice)), coded);
        QCOMPARE(QString::fromStdString(Filter::decrypt(coded.toStdString(), kDevice)), plain);
    }

    // Each failing step returns the text as it stood after the last step that completed.
    void failuresFallBack() {
        // Not Base64 at the outer layer: the input with markers turned back into "0".
        QCOMPARE(Filter::sharedDecrypt("ab|c!"), std::string("ab0c!"));
        // The spaces are outside the Base64 alphabet, and there is no marker to turn back, so the
        // result equals the input.
        QCOMPARE(Filter::decrypt("not coded at all", kDevice), std::string("not coded at all"));
        // Outer layer fine but the bytes are not UTF-8.
        std::string badUtf8 = textcodec::base64Encode("\xC3\x28");
        // 0xC3 opens a two-byte sequence, but 0x28 does not continue it. The Base64 text is
        // "wyg=", without a marker, so the fallback is identical to the input.
        QCOMPARE(Filter::sharedDecrypt(badUtf8), badUtf8);
        // Outer layer fine, inner text is not Base64: the digit-restored inner text comes back.
        std::string notB64 = "??not-b64!";
        // "?" is restored to 0 and "!" to 1, while the literal 6 and 4 stay. The "-" still keeps
        // the inner text from being Base64, so decoding stops there.
        QCOMPARE(Filter::sharedDecrypt(textcodec::base64Encode(notB64)), std::string("00not-b641"));
        // A wrong password fails the padding or yields bytes that are not JSON.
        std::string coded = Filter::encrypt("{\"USER\":{}}", kDevice);
        // The exact result depends on where each wrong password fails, so the check asks only that
        // no valid JSON comes out.
        for (const char* wrong : {"", "x", "0F3C2A1B-9E8D-4C7B-A6F5-1234567890AC"})
            QVERIFY(!Filter::iSvalidJson(Filter::decrypt(coded, wrong)));
        // An AES failure (bad padding under the wrong key) returns the Base64 cipher text with its
        // digits restored.
        std::string outer = coded;
        // Repeats the steps of decrypt that come before AES: markers back to "0", outer Base64
        // undone, then digit images back to digits. What remains is the Base64 cipher text
        // expected below.
        std::replace(outer.begin(), outer.end(), Filter::kZeroMarker, '0');
        std::string inner = *textcodec::base64Decode(outer);
        // The search goes on after a match, which does no harm as long as no digit image is itself
        // a digit.
        for (char& c : inner)
            for (int d = 0; d < 10; ++d)
                if (c == Filter::kDigitImages[d])
                    c = static_cast<char>('0' + d);
        // This holds only for a password that fails at the padding. One that happened to pass it
        // would give other text, so a replacement for "other" has to be tried out.
        QCOMPARE(Filter::decrypt(coded, "other"), inner);
        // Truncations of a valid coding never crash and never yield the plain text.
        for (size_t cut = 0; cut < coded.size(); ++cut)
            QVERIFY(Filter::decrypt(coded.substr(0, cut), kDevice) != "{\"USER\":{}}");
        // Malformed UTF-8 after decryption becomes U+FFFD rather than a failure.
        QCOMPARE(Filter::decrypt(Filter::encrypt("a\xFF"
                                                 "b",
                                                 kDevice),
                                 kDevice),
                 std::string("a\xEF\xBF\xBD"
                             "b"));
        // Invalid UTF-8 handed to the encoders comes back as it was.
        QCOMPARE(Filter::sharedEncrypt("\xFF"), std::string("\xFF"));
    }

    void neverScrambledTextDecodesPartially() {
        // A plain JSON document read as if scrambled: no error, just not the document.
        std::string out = Filter::sharedDecrypt("{\"USER\":1}");
        QCOMPARE(out, std::string("{\"USER\":1}"));  // not Base64: returned as it stood
        // Here the outer layer does decode, but the inner text has spaces and is not Base64, so it
        // is returned after one layer instead of two.
        std::string b64 = textcodec::base64Encode("plain words 123");
        QCOMPARE(Filter::sharedDecrypt(b64), std::string("plain words 123"));
    }

    // A bare null, string or number counts as a document; an empty text does not. The whole text
    // must be one value, so "{} x" fails although it starts with a valid object.
    void validJson_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("null") << "null" << true;
        QTest::newRow("array") << "[]" << true;
        QTest::newRow("string") << "\"x\"" << true;
        QTest::newRow("number") << "-1.5e3" << true;
        QTest::newRow("object") << "{\"a\":[1,{}]}" << true;
        QTest::newRow("html") << "<html>502</html>" << false;
        QTest::newRow("trailing") << "{} x" << false;
        QTest::newRow("truncated") << "{\"a\":" << false;
    }
    void validJson() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(Filter::iSvalidJson(text.toStdString()), valid);
    }

    void email_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "user@example.com" << true;
        QTest::newRow("dotted local") << "first.last@mail.example.org" << true;
        QTest::newRow("plus and digits") << "a+b1@x-y.co" << true;
        QTest::newRow("no dot in domain") << "user@localhost" << false;
        QTest::newRow("one-letter tld") << "user@example.c" << false;
        QTest::newRow("digit in tld") << "user@example.c0m" << false;
        // The bracketed form takes exactly four groups of one to three digits.
        QTest::newRow("ip literal") << "user@[192.168.1.10]" << true;
        QTest::newRow("ip literal too long group") << "user@[1921.168.1.1]" << false;
        QTest::newRow("ip literal three groups") << "user@[1.2.3]" << false;
        QTest::newRow("space in local") << "us er@example.com" << false;
        QTest::newRow("nbsp in local") << QString::fromUtf8("us\u00A0er@example.com") << false;
        QTest::newRow("quoted with space") << "\"us er\"@example.com" << true;
        QTest::newRow("quoted with at") << "\"a@b\"@example.com" << true;
        QTest::newRow("quoted empty") << "\"\"@example.com" << false;
        QTest::newRow("quoted newline") << "\"a\nb\"@example.com" << false;
        QTest::newRow("double dot") << "a..b@example.com" << false;
        QTest::newRow("leading dot") << ".a@example.com" << false;
        QTest::newRow("empty local") << "@example.com" << false;
        QTest::newRow("two ats") << "a@b@example.com" << false;
        QTest::newRow("empty label") << "a@example..com" << false;
        QTest::newRow("underscore domain") << "a@ex_ample.com" << false;
        // The local part may hold non-ASCII letters, while domain labels are limited to ASCII
        // letters, digits and hyphens.
        QTest::newRow("non-ascii local") << QString::fromUtf8("علی@example.com") << true;
        QTest::newRow("empty") << "" << false;
    }
    void email() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(Filter::isEmail(text.toStdString()), valid);
    }

    // The linear matcher agrees with the address pattern run by a regex engine, on many random
    // short ASCII texts built from the characters that matter.
    void emailAgreesWithPattern() {
        const std::regex pattern(
            "^(([^<>()[\\]\\\\.,;:\\s@\"]+(\\.[^<>()[\\]\\\\.,;:\\s@\"]+)*)|(\".+\"))@((\\[[0-9]{1,"
            "3}"
            "\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\])|(([a-zA-Z\\-0-9]+\\.)+[a-zA-Z]{2,}))$",
            std::regex::ECMAScript);
        // The two backslashes make one, followed by a plain "x"; this is not a hex escape.
        const std::string alphabet = "ab1@.\"[] -_<(,;:\\xZ9";
        std::mt19937 rng(7);
        std::uniform_int_distribution<size_t> len(0, 14), pick(0, alphabet.size() - 1);
        int matches = 0;
        for (int i = 0; i < 200000; ++i) {
            std::string s;
            for (size_t n = len(rng); n > 0; --n)
                s += alphabet[pick(rng)];
            // Every third text gets a valid domain, so its local part decides the outcome. Purely
            // random texts would seldom be accepted, and the comparison would mostly see
            // rejections.
            if (i % 3 == 0)
                s += "@ab.cd";
            bool expected = std::regex_match(s, pattern);
            matches += expected;
            QVERIFY2(Filter::isEmail(s) == expected, s.c_str());
        }
        QVERIFY(matches > 100);  // the sample reached the accepting side too
    }

    void fileSize_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0B";
        QTest::newRow("1") << qint64(1) << "1B";
        QTest::newRow("1023") << qint64(1023) << "1023B";
        QTest::newRow("1024") << qint64(1024) << "1KB";
        QTest::newRow("1536") << qint64(1536) << "2KB";
        // 2560 / 1024 is 2.5; rounding half to even would give 2KB.
        QTest::newRow("2560 half up") << qint64(2560) << "3KB";
        // The unit is chosen before rounding: 1048575 is below 1 MB, so it stays in KB, and
        // 1023.999 rounds to 1024.
        QTest::newRow("1048575") << qint64(1048575) << "1024KB";
        QTest::newRow("1048576") << qint64(1048576) << "1MB";
        QTest::newRow("1073741824") << qint64(1073741824) << "1GB";
        QTest::newRow("1.5TB") << qint64(1649267441664) << "2TB";
        // TB is the largest unit, so the number grows past 1023 instead of moving on.
        QTest::newRow("beyond TB") << qint64(1125899906842624) << "1024TB";
        // The unit follows the magnitude, and -1.5 rounds away from zero.
        QTest::newRow("negative") << qint64(-1536) << "-2KB";
    }
    void fileSize() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(Filter::getFileSizeString(bytes)), text);
    }

    // Wrong lengths, misplaced padding and line breaks give no value rather than a partial result.
    void base64IsStrict() {
        for (const char* bad : {"a", "ab=", "abc", "a===", "ab=c", "====", "ab\ncd==", "YQ=\x01"})
            QVERIFY2(!textcodec::base64Decode(bad).has_value(), bad);
        QCOMPARE(*textcodec::base64Decode("YQ=="), std::string("a"));
        QCOMPARE(*textcodec::base64Decode("YWI="), std::string("ab"));
        // The explicit length is needed because the text starts with a NUL, which would end a C
        // string at once.
        QCOMPARE(textcodec::base64Encode(std::string("\0\xff", 2)), std::string("AP8="));
    }

    void utf8Validation() {
        QVERIFY(textcodec::isValidUtf8("\xEF\xBF\xBD"));
        QVERIFY(!textcodec::isValidUtf8("\xED\xA0\x80"));  // a surrogate
        QVERIFY(!textcodec::isValidUtf8("\xC0\xAF"));      // overlong
        // Decodes to U+110000, one past the last code point, U+10FFFF.
        QVERIFY(!textcodec::isValidUtf8("\xF4\x90\x80\x80"));
        QVERIFY(!textcodec::isValidUtf8("abcdefgh\xE2\x82"));
        // The two bytes of the cut-off sequence become one U+FFFD, not two. The literal is split
        // because "b" is a hex digit and would be read as part of \x82.
        QCOMPARE(textcodec::sanitizeUtf8("a\xE2\x82"
                                         "b"),
                 std::string("a\xEF\xBF\xBD"
                             "b"));
    }
};

// No application object is created, so the slots must not need one or an event loop.
QTEST_APPLESS_MAIN(FilterTest)
#include "filter_test.moc"

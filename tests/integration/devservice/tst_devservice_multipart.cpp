// The service's multipart/form-data reader: what it takes and everything it refuses.

#include <QtTest>

#include "multipart.h"

// Runs hand-written request bodies and Content-Type values through multipart::parse and
// multipart::boundaryOf, and compares what comes back with the expected result. A slot ending in
// _data fills a table, and Qt Test then calls the slot of the same name once per row, so a new
// case is usually just a new row. The size limits have their own slot without a table, because
// most of its calls pass a Limits object. The slots share nothing but part(), so they can run
// alone or in any order.
class DevServiceMultipartTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void limits();
    void boundary_data();
    void boundary();
};

namespace {

// The last CRLF is the one that must stand before the next delimiter, so the caller has to add
// another part or the closing --b-- directly. The name goes between the quotes unescaped, which is
// why rows with odd names or headers write their bytes out in full.
QByteArray part(const QByteArray& name, const QByteArray& value) {
    return "--b\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

}  // namespace

void DevServiceMultipartTest::parse_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArrayList>("values");
    // The second value holds = and ;, which separate parameters in a header but are plain bytes in
    // a value.
    const QByteArray two = part("username", "alice") + part("password", "p=4;x") + "--b--\r\n";
    QTest::newRow("two fields") << two << true << QByteArrayList{"alice", "p=4;x"};
    QTest::newRow("no parts") << QByteArray("--b--\r\n") << true << QByteArrayList{};
    QTest::newRow("no final CRLF")
        << QByteArray(part("a", "1") + "--b--") << true << QByteArrayList{"1"};
    // The line --c looks like a delimiter, but the boundary is b, so it stays part of the value.
    QTest::newRow("line break inside a value")
        << QByteArray(part("a", "x\r\n--c\r\ny") + "--b--\r\n") << true
        << QByteArrayList{"x\r\n--c\r\ny"};
    // An empty value still makes a field: the list must hold one empty entry, not none.
    QTest::newRow("empty value") << QByteArray(part("a", "") + "--b--\r\n") << true
                                 << QByteArrayList{""};
    // Also covers a name without quotes and a disposition that is not the first header.
    QTest::newRow("content type allowed")
        << QByteArray(
               "--b\r\nContent-Type: text/plain\r\nContent-Disposition: form-data; "
               "name=a\r\n\r\nv\r\n--b--\r\n")
        << true << QByteArrayList{"v"};
    // The multipart standard lets text stand before the first delimiter; this reader must refuse
    // it.
    QTest::newRow("preamble") << QByteArray("hello\r\n" + two) << false << QByteArrayList{};
    QTest::newRow("no close delimiter") << QByteArray(part("a", "1")) << false << QByteArrayList{};
    // Unlike the row above, the body ends inside the value, before any CRLF that could close it.
    QTest::newRow("truncated value")
        << QByteArray("--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nabc") << false
        << QByteArrayList{};
    QTest::newRow("data after the end") << QByteArray(two + "more") << false << QByteArrayList{};
    QTest::newRow("file part") << QByteArray(
                                      "--b\r\nContent-Disposition: form-data; name=\"a\"; "
                                      "filename=\"x\"\r\n\r\nv\r\n--b--\r\n")
                               << false << QByteArrayList{};
    QTest::newRow("repeated name")
        << QByteArray(part("a", "1") + part("a", "2") + "--b--\r\n") << false << QByteArrayList{};
    QTest::newRow("unknown part header") << QByteArray(
                                                "--b\r\nX-Thing: 1\r\nContent-Disposition: "
                                                "form-data; name=\"a\"\r\n\r\nv\r\n--b--\r\n")
                                         << false << QByteArrayList{};
    QTest::newRow("no disposition")
        << QByteArray("--b\r\nContent-Type: text/plain\r\n\r\nv\r\n--b--\r\n") << false
        << QByteArrayList{};
    QTest::newRow("not form-data")
        << QByteArray("--b\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nv\r\n--b--\r\n")
        << false << QByteArrayList{};
    QTest::newRow("empty name") << QByteArray(part("", "v") + "--b--\r\n") << false
                                << QByteArrayList{};
    // After C++ unescaping the header reads name="a\"b", with a backslash before the inner quote.
    QTest::newRow("escaped quote in name")
        << QByteArray(
               "--b\r\nContent-Disposition: form-data; name=\"a\\\"b\"\r\n\r\nv\r\n--b--\r\n")
        << false << QByteArrayList{};
    QTest::newRow("bare line feeds")
        << QByteArray("--b\nContent-Disposition: form-data; name=\"a\"\n\nv\n--b--\n") << false
        << QByteArrayList{};
    QTest::newRow("folded header")
        << QByteArray("--b\r\nContent-Disposition: form-data;\r\n name=\"a\"\r\n\r\nv\r\n--b--\r\n")
        << false << QByteArrayList{};
    // Zero bytes differ from the "no parts" row, where a closing delimiter alone makes a valid
    // body.
    QTest::newRow("empty body") << QByteArray() << false << QByteArrayList{};
}

void DevServiceMultipartTest::parse() {
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QByteArrayList, values);
    const multipart::Result r = multipart::parse(body, "b");
    QCOMPARE(r.ok, ok);
    if (!ok) {
        // A refusal must come with a reason. The values column is not looked at for these rows.
        QVERIFY(!r.error.isEmpty());
        return;
    }
    // Comparing whole lists checks the number of fields and their order as well as the bytes.
    QByteArrayList got;
    for (const multipart::Field& f : r.fields)
        got << f.value;
    QCOMPARE(got, values);
}

void DevServiceMultipartTest::limits() {
    multipart::Limits limits;
    limits.maxParts = 2;
    limits.maxValueBytes = 8;
    limits.maxNameBytes = 4;
    limits.maxBodyBytes = 400;
    // Two parts and a value of 8 bytes sit exactly on the limits and must pass, so both limits are
    // inclusive. The next calls go one past them: 9 bytes, then 3 parts, then a name of 5 bytes.
    QVERIFY(multipart::parse(part("a", "12345678") + part("b", "1") + "--b--", "b", limits).ok);
    QVERIFY(!multipart::parse(part("a", "123456789") + "--b--", "b", limits).ok);
    QVERIFY(
        !multipart::parse(part("a", "1") + part("b", "2") + part("c", "3") + "--b--", "b", limits)
             .ok);
    QVERIFY(!multipart::parse(part("abcde", "1") + "--b--", "b", limits).ok);
    // 52 bytes of part, 400 spaces and 5 bytes of end make 457, above the 400 allowed.
    QVERIFY(!multipart::parse(part("a", "1") + QByteArray(400, ' ') + "--b--", "b", limits).ok);
    // The padding follows the closing quote, so the name is still one byte long and only the
    // header grows. The call passes no limits, so the defaults have to stop it.
    const QByteArray longHeader = "--b\r\nContent-Disposition: form-data; name=\"a\"" +
                                  QByteArray(2000, ' ') + "\r\n\r\nv\r\n--b--";
    QVERIFY(!multipart::parse(longHeader, "b").ok);
}

// An empty second column means that the Content-Type must be refused.
void DevServiceMultipartTest::boundary_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("boundary");
    QTest::newRow("token") << QByteArray("multipart/form-data; boundary=abc") << QByteArray("abc");
    QTest::newRow("quoted, upper-case type")
        << QByteArray("Multipart/Form-Data; boundary=\"a b:c\"") << QByteArray("a b:c");
    QTest::newRow("with charset") << QByteArray("multipart/form-data; charset=utf-8; boundary=x")
                                  << QByteArray("x");
    // 70 characters is the longest boundary the multipart standard allows; the next row is one
    // longer.
    QTest::newRow("70 characters")
        << QByteArray("multipart/form-data; boundary=" + QByteArray(70, 'z'))
        << QByteArray(70, 'z');
    QTest::newRow("71 characters")
        << QByteArray("multipart/form-data; boundary=" + QByteArray(71, 'z')) << QByteArray();
    QTest::newRow("no boundary") << QByteArray("multipart/form-data") << QByteArray();
    QTest::newRow("bad character")
        << QByteArray("multipart/form-data; boundary=a\"b") << QByteArray();
    // A space inside a quoted boundary is accepted above, but not as its last character.
    QTest::newRow("ends in space")
        << QByteArray("multipart/form-data; boundary=\"ab \"") << QByteArray();
    QTest::newRow("other type") << QByteArray("application/json; boundary=x") << QByteArray();
    QTest::newRow("repeated") << QByteArray("multipart/form-data; boundary=x; boundary=y")
                              << QByteArray();
}

void DevServiceMultipartTest::boundary() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, boundary);
    // A refusal is an empty optional, turned below into the empty array that the refusing rows
    // expect.
    const std::optional<QByteArray> got = multipart::boundaryOf(contentType);
    QCOMPARE(got.value_or(QByteArray()), boundary);
}

QTEST_GUILESS_MAIN(DevServiceMultipartTest)
#include "tst_devservice_multipart.moc"

// The plain rules of the account screens: form checks, waits, visibility, prices, profile texts
// and support links.

#include <QTest>

#include "account/manage/manage_rules.h"

using manage::Json;

namespace {

// Marks translated words so a test sees where each one went.
QString fakeTranslate(const QString& key) {
    // In an expected text such as "30 <Day>" the brackets show that Day went through the
    // translator and 30 did not.
    return QStringLiteral("<") + key + QStringLiteral(">");
}

}  // namespace

class ManageRulesTest : public QObject {
    Q_OBJECT

private slots:
    // The three error columns hold text keys, not finished messages, and an empty one means that
    // the field is accepted.
    void accountFormChecks_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("repeatError");
        // An empty field means nothing to check there, so a form with no entries has no errors.
        QTest::newRow("all empty is valid") << ""
                                            << ""
                                            << ""
                                            << ""
                                            << ""
                                            << "";
        QTest::newRow("e-mail only") << "a@b.co"
                                     << ""
                                     << ""
                                     << ""
                                     << ""
                                     << "";
        QTest::newRow("bad e-mail") << "not-mail"
                                    << ""
                                    << ""
                                    << "EmailOPErr"
                                    << ""
                                    << "";
        // Six characters are the least a password may have. The repeat matches here, so the length
        // error stands alone.
        QTest::newRow("five characters") << ""
                                         << "12345"
                                         << "12345"
                                         << ""
                                         << "PasswordLengthError"
                                         << "";
        QTest::newRow("six characters") << ""
                                        << "123456"
                                        << "123456"
                                        << ""
                                        << ""
                                        << "";
        // A repeat left empty has a key of its own, different from the one for a repeat that
        // doesn't match.
        QTest::newRow("repeat missing") << ""
                                        << "123456"
                                        << ""
                                        << ""
                                        << ""
                                        << "PasswordError";
        QTest::newRow("repeat differs") << ""
                                        << "123456"
                                        << "123457"
                                        << ""
                                        << ""
                                        << "RePasswordError";
        // The repeat is judged only when there is a password, so on its own it raises no error.
        QTest::newRow("repeat alone") << ""
                                      << ""
                                      << "123456"
                                      << ""
                                      << ""
                                      << "";
        // Lengths count UTF-16 units: five astral characters are ten units.
        QTest::newRow("astral password")
            << "" << QString::fromUtf8("😀😀😀😀😀") << QString::fromUtf8("😀😀😀😀😀") << ""
            << ""
            << "";
    }
    void accountFormChecks() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        const auto errors = manage::validateEditAccount(email, password, repeat);
        // QTEST fetches the expected value from the named column itself, which is why only the
        // inputs are fetched above.
        QTEST(errors.email, "emailError");
        QTEST(errors.password, "passwordError");
        QTEST(errors.repeat, "repeatError");
    }

    void verificationWait() {
        // Times are in milliseconds and the wait is in minutes, so 5 minutes are 300000. The limit
        // itself still counts as waiting, and the wait is over one millisecond later.
        const int64_t last = 1'800'000'000'000;
        QVERIFY(manage::verificationWaitActive(last, last + 4 * 60000, 5));
        QVERIFY(manage::verificationWaitActive(last, last + 5 * 60000, 5));
        QVERIFY(!manage::verificationWaitActive(last, last + 5 * 60000 + 1, 5));
        // A last time of 0 lies so far back that the wait has long run out, so no special value is
        // needed for a code that was never sent.
        QVERIFY(!manage::verificationWaitActive(0, last, 5));  // never sent
        // Nine minutes would be past a wait of five, so this shows that the last argument sets the
        // length.
        QVERIFY(manage::verificationWaitActive(last, last + 9 * 60000, 10));

        // The wait is given as text in the document. Text that isn't a number, empty text and a
        // missing section all lead to the default of 5.
        QCOMPARE(
            manage::updateWaitMinutes(Json::parse("{\"MAIN_CONFIG\":{\"UPDATEWAIT\":\"10\"}}")),
            10);
        QCOMPARE(
            manage::updateWaitMinutes(Json::parse("{\"MAIN_CONFIG\":{\"UPDATEWAIT\":\"abc\"}}")),
            5);
        QCOMPARE(manage::updateWaitMinutes(Json::parse("{\"MAIN_CONFIG\":{\"UPDATEWAIT\":\"\"}}")),
                 5);
        // A JSON number is not accepted in place of text, so 7 gives the default as well.
        QCOMPARE(manage::updateWaitMinutes(Json::parse("{\"MAIN_CONFIG\":{\"UPDATEWAIT\":7}}")), 5);
        QCOMPARE(manage::updateWaitMinutes(Json::parse("{}")), 5);
    }

    void updateNotice() {
        // Version 1.2.3 build 4 reads 1234.
        QCOMPARE(manage::updateAvailable("1.2.3.4", "1.2.3.5"), std::optional<bool>(true));
        QCOMPARE(manage::updateAvailable("1.2.3.4", "1.2.3.4"), std::optional<bool>(false));
        // The first argument is the version in use and the second the one on offer. Here 21015 is
        // compared with 21014, and an older offer is no update.
        QCOMPARE(manage::updateAvailable("2.1.0.15", "2.1.0.14"), std::optional<bool>(false));
        // No value means that the offered version couldn't be read, which callers can tell apart
        // from false, meaning no update.
        QCOMPARE(manage::updateAvailable("1.2.3.4", ""), std::nullopt);
        QCOMPARE(manage::updateAvailable("1.2.3.4", "1.2.x"), std::nullopt);
        // Twenty nines don't fit into 64 bits; the overflow must give no answer instead of a
        // wrapped number.
        QCOMPARE(manage::updateAvailable("1.2.3.4", "99999999999999999999"), std::nullopt);
    }

    // The flags arrive as the texts "true" and "false", not as booleans, so the columns are
    // strings as well.
    void buyPremiumVisibility_data() {
        QTest::addColumn<QString>("vip");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("payment");
        QTest::addColumn<QString>("icn");
        QTest::addColumn<bool>("shown");
        QTest::newRow("free, payments on, I") << "false"
                                              << "false"
                                              << "true"
                                              << "I" << true;
        QTest::newRow("free, payments off, N") << "false"
                                               << "false"
                                               << "false"
                                               << "N" << true;
        QTest::newRow("free, payments off, I") << "false"
                                               << "false"
                                               << "false"
                                               << "I" << false;
        // Being a subscriber or having a payment pending hides the button, even with payments on
        // and N, as these two rows show.
        QTest::newRow("subscriber") << "true"
                                    << "false"
                                    << "true"
                                    << "N" << false;
        QTest::newRow("pending") << "false"
                                 << "true"
                                 << "true"
                                 << "N" << false;
    }
    void buyPremiumVisibility() {
        QFETCH(QString, vip);
        QFETCH(QString, pending);
        QFETCH(QString, payment);
        QFETCH(QString, icn);
        QTEST(manage::buyPremiumVisible(vip, pending, payment, icn), "shown");
    }

    void accountCookies() {
        using Cookies = std::vector<std::pair<std::string, std::string>>;
        // The language code is sent in capitals, so "fa" becomes "FA". The list is compared in
        // order, so moving a cookie fails the test, and the index in the next check relies on
        // TOKEN being third.
        QCOMPARE(
            manage::accountCookies("WINDOWS", "fa", "tok", "DEV-1"),
            (Cookies{{"AppType", "WINDOWS"}, {"LANG", "FA"}, {"TOKEN", "tok"}, {"DID", "DEV-1"}}));
        // The text "null" is passed on as the token like any other; the cookie is neither dropped
        // nor left empty.
        QCOMPARE(manage::accountCookies("WINDOWS", "en", "null", "D")[2],
                 (std::pair<std::string, std::string>{"TOKEN", "null"}));
    }

    // The embedded page and its cookies are confined to the origin of the document's web address.
    void webOriginAndSameOrigin_data() {
        QTest::addColumn<QString>("web");  // MAIN_CONFIG -> URL
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("page under the web address") << "https://s.test/web/"
                                                    << "https://s.test/web/profile" << true;
        // Only scheme, host and port are compared, so a path outside /web/ is still allowed.
        QTest::newRow("elsewhere on the same origin") << "https://s.test/web/"
                                                      << "https://s.test/api/x" << true;
        // Port 443 is the default for https, so writing it out doesn't make another origin.
        QTest::newRow("explicit default port") << "https://s.test/web/"
                                               << "https://s.test:443/web/" << true;
        QTest::newRow("host case") << "https://S.test/web/"
                                   << "https://s.TEST/web/" << true;
        QTest::newRow("own port") << "https://127.0.0.1:8443/web/"
                                  << "https://127.0.0.1:8443/web/profile" << true;
        // The hosts are equal and only the ports differ, 8443 against 8444, which is enough to
        // refuse.
        QTest::newRow("other port") << "https://127.0.0.1:8443/web/"
                                    << "https://127.0.0.1:8444/web/" << false;
        QTest::newRow("other host") << "https://s.test/web/"
                                    << "https://evil.test/web/profile" << false;
        // The host must match as a whole. A name that ends in s.test, or in the next row one that
        // begins with it, is a different host.
        QTest::newRow("sub-domain") << "https://s.test/web/"
                                    << "https://a.s.test/" << false;
        QTest::newRow("suffix trick") << "https://s.test/web/"
                                      << "https://s.test.evil.test/" << false;
        QTest::newRow("plain http of an https origin") << "https://s.test/web/"
                                                       << "http://s.test/web/" << false;
        // What stands before the "@" is user info, so the host here is evil.test and not s.test.
        QTest::newRow("user info") << "https://s.test/web/"
                                   << "https://s.test@evil.test/" << false;
        // Without a web address in the document nothing is allowed; an empty origin must not match
        // everything.
        QTest::newRow("no web address") << ""
                                        << "https://s.test/web/" << false;
        // Both addresses have the same scheme and no host, so a plain comparison would call them
        // equal. An origin must come from a web address.
        QTest::newRow("not a web address") << "file:///etc/"
                                           << "file:///etc/passwd" << false;
    }
    void webOriginAndSameOrigin() {
        QFETCH(QString, web);
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        const manage::Json doc = {{"MAIN_CONFIG", {{"URL", web.toStdString()}}}};
        QCOMPARE(manage::sameOrigin(QUrl(url), manage::webOrigin(doc)), allowed);
    }

    void priceFormatting_data() {
        // The column holds JSON source, so a price in escaped quotes is a JSON text and one
        // without them is a JSON number.
        QTest::addColumn<QString>("price");  // JSON text
        QTest::addColumn<QString>("shown");
        QTest::newRow("large integer") << "25000000"
                                       << "25,000,000";
        QTest::newRow("small integer") << "500"
                                       << "500";
        // A price given as text keeps its digits as written, so the last zero of 12000.50 stays.
        // The number 12000.5 further down has no such zero to keep.
        QTest::newRow("text with cents") << "\"12000.50\""
                                         << "12,000.50";
        QTest::newRow("seven digits") << "1500000"
                                      << "1,500,000";
        QTest::newRow("three digits") << "990"
                                      << "990";
        QTest::newRow("number with a fraction") << "12000.5"
                                                << "12,000.5";
        // Only the whole part is grouped.
        QTest::newRow("long fraction") << "\"1234.5678\""
                                       << "1,234.5678";
        // Words around the amount stay where they are and only the digits are grouped.
        QTest::newRow("text with unit") << "\"USD 1000\""
                                        << "USD 1,000";
        // A JSON null gives an empty text, not a zero or the word null.
        QTest::newRow("missing") << "null"
                                 << "";
    }
    void priceFormatting() {
        QFETCH(QString, price);
        QTEST(manage::formatPrice(Json::parse(price.toStdString())), "shown");
    }

    void subscriptionTexts() {
        // Starts as true so that the first call proves the function clears the flag itself and
        // doesn't merely leave it alone.
        bool pending = true;
        QCOMPARE(manage::subscriptionText("30", "5", fakeTranslate, &pending),
                 QStringLiteral("30 <Day> & 5 <Hour>"));
        QVERIFY(!pending);
        // Zero hours are shown as 1, so "12" and "0" read as 12 days and 1 hour.
        QCOMPARE(manage::subscriptionText("12", "0", fakeTranslate, &pending),
                 QStringLiteral("12 <Day> & 1 <Hour>"));
        QCOMPARE(manage::subscriptionText("UNLIMITED", "UNLIMITED", fakeTranslate, &pending),
                 QStringLiteral("<Unlimited>"));
        QVERIFY(!pending);
        QCOMPARE(manage::subscriptionText("PENDING", "PENDING", fakeTranslate, &pending),
                 QStringLiteral("<Pending>"));
        QVERIFY(pending);
        // Only both parts together mean pending.
        QCOMPARE(manage::subscriptionText("PENDING", "3", fakeTranslate, &pending),
                 QStringLiteral("PENDING <Day> & 3 <Hour>"));
        // The call before the last one set the flag to true, so this shows that it is written anew
        // on each of these calls, not only when something is pending.
        QVERIFY(!pending);
    }

    void trafficTexts_data() {
        QTest::addColumn<QString>("usage");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("shown");  // "!" for a value that stops the screen
        // 1 << 30 is 1073741824 bytes, which is shown as 1GB, so the units step by 1024 and not by
        // 1000.
        const QString gib = QString::number(1LL << 30);
        QTest::newRow("1GB of 10GB") << gib << QString::number(10LL << 30) << "1GB <From> 10GB";
        // With no usage the limit is not shown even when there is one: 0 of 10GB reads as
        // unlimited. Empty and UNLIMITED usage are treated the same way.
        QTest::newRow("usage 0") << "0" << QString::number(10LL << 30) << "0B <From> <Unlimited>";
        QTest::newRow("usage empty") << ""
                                     << "5"
                                     << "0B <From> <Unlimited>";
        QTest::newRow("usage unlimited") << "UNLIMITED"
                                         << ""
                                         << "0B <From> <Unlimited>";
        QTest::newRow("no limit") << gib << "UNLIMITED"
                                  << "1GB <From> <Unlimited>";
        // A limit of 0 means that there is none; it doesn't mean that nothing may be used.
        QTest::newRow("limit 0") << gib << "0"
                                 << "1GB <From> <Unlimited>";
        QTest::newRow("usage not a number") << "lots"
                                            << ""
                                            << "!";
        // Values must be whole numbers, so "1.5" is refused just as "lots" is. No text comes back,
        // and no number is made up for the screen.
        QTest::newRow("limit not a number") << "5"
                                            << "1.5"
                                            << "!";
    }
    void trafficTexts() {
        QFETCH(QString, usage);
        QFETCH(QString, limit);
        QFETCH(QString, shown);
        const auto text =
            manage::trafficText(usage.toStdString(), limit.toStdString(), fakeTranslate);
        // An empty optional is the expected result for "!". In the other rows "(none)" stands in
        // for a missing text, so a failure shows readable values and doesn't read an empty
        // optional.
        if (shown == QLatin1String("!"))
            QVERIFY(!text);
        else
            QCOMPARE(text.value_or("(none)"), shown);
    }

    void supportLinks() {
        const QString message = manage::contactMessage("12345");
        QCOMPARE(message, QStringLiteral("Tovren (12345)"));
        // The space becomes %20 while the parentheses may stay as they are.
        QCOMPARE(manage::telegramLink("tovren_support", message),
                 QStringLiteral("https://t.me/tovren_support?text=Tovren%20(12345)"));
        // The plus sign must be written as %2B, because in a query a bare "+" is often read as a
        // space.
        QCOMPARE(manage::whatsappAppLink("+15550100", message),
                 QStringLiteral("whatsapp://send?phone=%2B15550100&text=Tovren%20(12345)"));
        // Here the number is part of the path and not a query value, and it is given without the
        // plus sign.
        QCOMPARE(manage::whatsappWebLink("15550100", message),
                 QStringLiteral("https://wa.me/15550100?text=Tovren%20(12345)"));
        QCOMPARE(manage::instagramAppLink("tovren"),
                 QStringLiteral("instagram://user?username=tovren"));
        QCOMPARE(manage::instagramWebLink("tovren"),
                 QStringLiteral("https://www.instagram.com/tovren/"));
        QCOMPARE(manage::mailLink("help@tovren.example"),
                 QStringLiteral("mailto:help@tovren.example?subject=Tovren"));
        // A value from the document cannot add query keys or headers of its own.
        QCOMPARE(manage::telegramLink("a&b", manage::contactMessage("1&x=2")),
                 QStringLiteral("https://t.me/a%26b?text=Tovren%20(1%26x%3D2)"));
        // The "?" and "=" become %3F and %3D, so the cc part stays inside the address and the only
        // header is the subject. The "@" is left as it is.
        QCOMPARE(manage::mailLink("a@b.c?cc=evil@x.y"),
                 QStringLiteral("mailto:a@b.c%3Fcc%3Devil@x.y?subject=Tovren"));
    }

    // Only https and mailto addresses are accepted in these rows; a file, a script or a relative
    // path is refused.
    void openableAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << "https://tovren.example/web/" << true;
        QTest::newRow("mail") << "mailto:help@tovren.example?subject=Tovren" << true;
        QTest::newRow("empty") << "" << false;
        // The scheme alone is not enough: an https address without a host leads nowhere.
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("relative") << "web/profile" << false;
    }
    void openableAddresses() {
        QFETCH(QString, address);
        QTEST(manage::canOpenAddress(address), "openable");
    }
};

// Runs with a QCoreApplication and no GUI, so these tests need no display.
QTEST_GUILESS_MAIN(ManageRulesTest)
#include "manage_rules_test.moc"

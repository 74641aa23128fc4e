// The country table, its search, and the field and picker states.

#include <QFileInfo>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include "components/country/country_picker.h"
#include "components/country/country_table.h"

namespace {

// Turns result pointers into display names in the order received, so a whole result can be
// compared as one list and a mismatch prints readable text.
QStringList names(const std::vector<const Country*>& rows) {
    QStringList out;
    for (const Country* row : rows)
        out.append(row->qName());
    return out;
}

}  // namespace

// Slots ending in _data supply rows for the slot of the same name, which then runs once per row.
// The others run once.
class CountryPickerTest : public QObject {
    Q_OBJECT

private slots:
    // Walks the table once, collecting codes in a set. Uniqueness, dialling code, flag file and
    // order are checked on the way, and the full set of codes at the end.
    void tableHoldsEveryCodeOnceSortedByName() {
        // Adjacent literals are joined, so every line but the last has to end in a blank. Without
        // it two codes would fuse, such as "BNBO", and the split would give 244 entries.
        const QString expected = QStringLiteral(
            "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN "
            "BO BR BS BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CX CY CZ DE DJ "
            "DK DM DO DZ EC EE EG ER ES ET FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP "
            "GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE "
            "KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH "
            "MK ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ "
            "OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH "
            "SI SJ SK SL SM SN SO SR SS ST SV SY SZ TC TD TF TG TH TJ TK TL TM TN TO TR TT TV TW "
            "TZ UA UG US UY UZ VA VC VE VG VI VN VU WF WS XK YE YT ZA ZM ZW");
        const QStringList codes = expected.split(' ');
        QCOMPARE(codes.size(), 245);
        const auto table = countries::table();
        QCOMPARE(int(table.size()), 245);
        QSet<QString> seen;
        // The environment has to supply TOVREN_SOURCE_DIR. When it is unset the prefix is empty,
        // and flags are looked for under /assets/flags/ at the file system root.
        const QString flags = qEnvironmentVariable("TOVREN_SOURCE_DIR") + "/assets/flags/";
        for (size_t i = 0; i < table.size(); ++i) {
            const Country& row = table[i];
            QVERIFY2(!seen.contains(row.qCode()), row.code);
            seen.insert(row.qCode());
            // Needed beside the digit loop below, which would pass an empty code without checking
            // anything.
            QVERIFY2(!row.qDialCode().isEmpty(), row.code);
            for (QChar c : row.qDialCode())
                QVERIFY2(c.isDigit(), row.code);
            QVERIFY2(QFileInfo::exists(flags + row.flagFile()), row.code);
            // The first row has no predecessor, and i - 1 would wrap around for an unsigned 0.
            // Requiring a result below zero also rejects two names that differ just in case.
            if (i > 0)
                QVERIFY2(
                    QString::compare(table[i - 1].qName(), row.qName(), Qt::CaseInsensitive) < 0,
                    row.name);
        }
        // The literal is sorted by code and the table by name, so the two are compared as sets.
        // Equality rules out both a missing code and an extra one.
        QCOMPARE(seen, QSet<QString>(codes.begin(), codes.end()));
    }

    // Pins the exact text of the first 22 rows. "Aland" is spelled in plain ASCII, which puts it
    // before "Albania"; with a ringed first letter, a comparison by code point would sort it after
    // names starting with Z.
    void firstRowsAsPublished() {
        const char* const rows[][3] = {
            {"Afghanistan", "AF", "93"},      {"Aland", "AX", "358"},
            {"Albania", "AL", "355"},         {"Algeria", "DZ", "213"},
            {"American Samoa", "AS", "1684"}, {"Andorra", "AD", "376"},
            {"Angola", "AO", "244"},          {"Anguilla", "AI", "1264"},
            {"Antarctica", "AQ", "672"},      {"Antigua and Barbuda", "AG", "1268"},
            {"Argentina", "AR", "54"},        {"Armenia", "AM", "374"},
            {"Aruba", "AW", "297"},           {"Australia", "AU", "61"},
            {"Austria", "AT", "43"},          {"Azerbaijan", "AZ", "994"},
            {"Bahamas", "BS", "1242"},        {"Bahrain", "BH", "973"},
            {"Bangladesh", "BD", "880"},      {"Barbados", "BB", "1246"},
            {"Belarus", "BY", "375"},         {"Belgium", "BE", "32"},
        };
        const auto table = countries::table();
        for (size_t i = 0; i < std::size(rows); ++i) {
            // For const char* arguments QCOMPARE compares the characters, not the pointers, so the
            // two tables need not share their literals.
            QCOMPARE(table[i].name, rows[i][0]);
            QCOMPARE(table[i].code, rows[i][1]);
            QCOMPARE(table[i].dialCode, rows[i][2]);
        }
    }

    // The text has to read as a number as a whole. Signs, fractions and exponents count, but a
    // numeric start as in "44a" does not.
    void isNumeric_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numeric");
        QTest::newRow("digits") << "12" << true;
        QTest::newRow("fraction") << "1.5" << true;
        QTest::newRow("plus sign") << "+44" << true;
        QTest::newRow("minus sign") << "-3" << true;
        QTest::newRow("leading point") << ".5" << true;
        QTest::newRow("exponent") << "1e3" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("letters") << "ar" << false;
        QTest::newRow("digits then letter") << "44a" << false;
        QTest::newRow("lone point") << "." << false;
        QTest::newRow("lone sign") << "+" << false;
        QTest::newRow("two points") << "1.2.3" << false;
        QTest::newRow("blank inside") << "4 4" << false;
        // U+06F4 is a decimal digit in Unicode, so QChar::isDigit accepts it. A check built on
        // that function would break this row.
        QTest::newRow("Persian digits") << QString::fromUtf8("\u06f4\u06f4") << false;
    }
    void isNumeric() {
        QFETCH(QString, text);
        QFETCH(bool, numeric);
        QCOMPARE(countries::isNumeric(text), numeric);
    }

    void searchByNameIgnoresCase() {
        const QStringList lower = names(countries::search("ar"));
        // Whole lists are compared, so a change of case may alter neither the rows found nor their
        // order.
        QCOMPARE(names(countries::search("AR")), lower);
        QCOMPARE(names(countries::search("aR")), lower);
        // The match may sit anywhere in the name: at the start in "Argentina", in the middle in
        // "Barbados".
        for (const char* name : {"Antarctica", "Argentina", "Armenia", "Barbados", "Bulgaria"})
            QVERIFY2(lower.contains(name), name);
        for (const QString& name : lower)
            QVERIFY2(name.contains("ar", Qt::CaseInsensitive), qPrintable(name));
        // "Austria" has both letters but not side by side, so this fails if the search ever
        // matches scattered letters.
        QVERIFY(!lower.contains("Austria"));
        // Table order is kept.
        QCOMPARE(lower.first(), QStringLiteral("Antarctica"));
    }

    // Numeric text is looked up in the dialling codes, again at any position. The count column is
    // the exact number of rows expected, while mustHave may name just a sample of them.
    void searchByDiallingCode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("mustHave");
        QTest::addColumn<int>("count");
        // Angola is here because its code 244 contains 44. A search limited to the start of the
        // code would lose it.
        QTest::newRow("44") << "44" << QStringList{"Angola",   "United Kingdom", "Jersey",
                                                   "Guernsey", "Isle of Man",    "Bermuda"}
                            << 6;
        // isNumeric accepts the plus sign, so the text is matched against dialling codes. Those
        // hold digits alone, and nothing is found, not even the United Kingdom.
        QTest::newRow("+44 is a number but no code has a plus") << "+44" << QStringList{} << 0;
        QTest::newRow("1.2 is a number") << "1.2" << QStringList{} << 0;
        QTest::newRow("98 anywhere in the code")
            << "98" << QStringList{"Iran", "Faroe Islands", "Uruguay", "Uzbekistan"} << 4;
        QTest::newRow("empty keeps all") << "" << QStringList{"Afghanistan", "Zimbabwe"} << 245;
        QTest::newRow("no name") << "zzz" << QStringList{} << 0;
    }
    void searchByDiallingCode() {
        QFETCH(QString, text);
        QFETCH(QStringList, mustHave);
        QFETCH(int, count);
        const auto rows = countries::search(text);
        // Together with mustHave this fixes the full result for "44" and "98", where the names
        // listed are as many as the count.
        QCOMPARE(int(rows.size()), count);
        const QStringList found = names(rows);
        for (const QString& name : mustHave)
            QVERIFY2(found.contains(name), qPrintable(name));
        // Checks the opposite direction: no row may come in through its name when the text is a
        // number. With an empty result the loop checks nothing.
        if (countries::isNumeric(text))
            for (const Country* row : rows)
                QVERIFY(row->qDialCode().contains(text));
    }

    // The initial code is matched exactly, case included. A code that is not found falls back to
    // the first table row, Afghanistan, and that fallback is reported like a normal choice.
    void fieldStartsOnTheInitialCodeAndReportsIt_data() {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("shown");
        QTest::newRow("IR") << "IR"
                            << "Iran";
        QTest::newRow("unknown ZZ") << "ZZ"
                                    << "Afghanistan";
        QTest::newRow("lower-case ir") << "ir"
                                       << "Afghanistan";
        QTest::newRow("empty") << ""
                               << "Afghanistan";
        QTest::newRow("US") << "US"
                            << "United States";
    }
    void fieldStartsOnTheInitialCodeAndReportsIt() {
        QFETCH(QString, initial);
        QFETCH(QString, shown);
        // Has to be declared before the field, because the constructor already calls the callback,
        // which appends to this list by reference.
        QStringList reported;
        IntlCountryFieldState field(initial, [&](const Country& c) { reported.append(c.qName()); });
        QCOMPARE(reported, QStringList{shown});
        QCOMPARE(field.name(), shown);
        QCOMPARE(field.flag(), field.code().toLower() + ".png");
    }

    // A search narrows the picker's list; a tapped row becomes the field's country at once and
    // the picker closes; the next opening starts from the whole table with an empty search.
    void choosingARowUpdatesTheFieldAndCloses() {
        QStringList reported;
        IntlCountryFieldState field("IR", [&](const Country& c) { reported.append(c.qCode()); });
        // The spy is attached after construction, so it misses the initial country. That is why it
        // counts one change further down while the callback has reported two.
        QSignalSpy countryChanged(&field, &IntlCountryFieldState::countryChanged);
        QVERIFY(!field.dialog());
        field.openPicker();
        CountryPickerDialogState* dialog = field.dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->selectedCode(), QStringLiteral("IR"));
        QCOMPARE(int(dialog->filteredCountries().size()), 245);

        // Leaves four rows in table order, with "ger" at the start, middle or end of the name. The
        // indexes passed to choose() below refer to this list.
        dialog->search("ger");
        QCOMPARE(names(dialog->filteredCountries()),
                 (QStringList{"Algeria", "Germany", "Niger", "Nigeria"}));
        // Rebuilt from the whole table, not narrowed from the last result.
        dialog->search("ge");
        QVERIFY(names(dialog->filteredCountries()).contains("Georgia"));
        dialog->search("ger");
        dialog->choose(99);  // outside the list: ignored
        QVERIFY(field.dialog());
        // Index 1 is Germany in the filtered list but Aland in the whole table, so this also shows
        // which list the index is applied to. The field drops its dialog here, and the local
        // pointer must not be used afterwards.
        dialog->choose(1);
        QCOMPARE(field.code(), QStringLiteral("DE"));
        QCOMPARE(field.name(), QStringLiteral("Germany"));
        QCOMPARE(reported, (QStringList{"IR", "DE"}));
        QCOMPARE(countryChanged.size(), 1);
        QVERIFY(!field.dialog());

        field.openPicker();
        QCOMPARE(int(field.dialog()->filteredCountries().size()), 245);
        QCOMPARE(field.dialog()->selectedCode(), QStringLiteral("DE"));
        QCOMPARE(int(field.offeredCountries().size()), 245);
        // Closing without a choice must not call the callback, so the list of reports stays at two
        // entries.
        field.pickerClosed();  // dismissed without a choice
        QVERIFY(!field.dialog());
        QCOMPARE(reported.size(), 2);
    }

    // The map keys are plain strings that the compiler cannot check. A renamed key yields an
    // invalid QVariant, whose text is empty, and so fails the comparison here.
    void rowsCarryWhatTheViewShows() {
        const QVariantList rows = countryRows(countries::search("iran"));
        QCOMPARE(rows.size(), 1);
        const QVariantMap iran = rows.first().toMap();
        QCOMPARE(iran.value("name").toString(), QStringLiteral("Iran"));
        QCOMPARE(iran.value("code").toString(), QStringLiteral("IR"));
        QCOMPARE(iran.value("dialCode").toString(), QStringLiteral("98"));
        QCOMPARE(iran.value("flag").toString(), QStringLiteral("ir.png"));
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(CountryPickerTest)
#include "tst_country_picker.moc"

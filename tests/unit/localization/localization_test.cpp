/*
 * Tests the shipped language files and the code that picks a language and supplies its texts.
 * AppLanguage holds the chosen locale and signals a change, while LocalizationService loads the
 * file for a language and serves its texts to C++ and QML; the test for switching connects the
 * two. Tests of the real files find them through the TOVREN_SOURCE_DIR environment variable, which
 * has to be set. The others write small files or preferences into a temporary folder of their own.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "shell/app_language.h"
#include "shell/config_document.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"

namespace {

// With TOVREN_SOURCE_DIR unset this becomes /assets/lang at the root of the file system, and the
// tests that open the real files fail there.
QString assetLangDir() {
    return qEnvironmentVariable("TOVREN_SOURCE_DIR") + QStringLiteral("/assets/lang");
}

// The file is closed when the function returns, so its content is on disk before a service loads
// it.
void writeJson(const QString& path, const QByteArray& body) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body);
}

}  // namespace

class LocalizationTest : public QObject {
    Q_OBJECT

private slots:
    // Every screen looks its texts up by key, so each language must carry the same keys, and the
    // file must say which language it is.
    void everyFileHasTheSameKeys() {
        QStringList reference;
        // The first language's sorted keys become the reference for the rest, so a key missing
        // from one file and a key found in only one file both fail.
        for (const QString& code : LocalizationService::supportedLanguages()) {
            QFile file(assetLangDir() + QLatin1Char('/') + code + QStringLiteral(".json"));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
            QVERIFY2(doc.isObject(), qPrintable(code + QLatin1Char(' ') + error.errorString()));
            QStringList keys = doc.object().keys();
            keys.sort();
            QCOMPARE(doc.object().value(QStringLiteral("LANG")).toString(), code);
            // toString() gives an empty string for a value that isn't text, so a number in a
            // shipped file fails here too, although the service itself can show numbers.
            for (const QString& key : keys)
                QVERIFY2(!doc.object().value(key).toString().trimmed().isEmpty(),
                         qPrintable(code + QStringLiteral(": empty ") + key));
            if (reference.isEmpty())
                reference = keys;
            else
                QCOMPARE(keys, reference);
        }
        QVERIFY(reference.contains(QStringLiteral("SelectLangErr")));
    }

    // A key the screens (QML or their C++ states) use but the files lack would show as the bare
    // key.
    void everyKeyTheScreensUseExists() {
        LocalizationService loc(assetLangDir());
        QVERIFY(loc.load("en"));
        // Finds Loc.texts.Key as well as translate("Key"), with or without QStringLiteral around
        // the key. Only keys written out as literals are seen; one put together at run time
        // escapes this test.
        const QRegularExpression use(
            QStringLiteral("Loc\\.texts\\.(\\w+)|translate\\((?:QStringLiteral\\()?\"(\\w+)\""));
        int uses = 0;
        QDirIterator it(qEnvironmentVariable("TOVREN_SOURCE_DIR") + QStringLiteral("/app"),
                        {QStringLiteral("*.qml"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = use.globalMatch(text); match.hasNext();) {
                const auto m = match.next();
                // Just one of the two groups is filled, depending on which form matched.
                const QString key = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
                // lookup() is used because translate() would answer with the key itself and hide
                // that it is missing.
                QVERIFY2(loc.lookup(key).has_value(), qPrintable(file.fileName() + ": " + key));
                ++uses;
            }
        }
        // Without this the test would pass when the folder is wrong or the pattern no longer
        // matches the way texts are used.
        QVERIFY(uses > 0);
    }

    // The country part goes, whether it follows "_" or "-", and case is ignored. An unsupported or
    // empty request ends at English.
    void resolvesRequestedLanguages_data() {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("fa") << "fa"
                            << "fa";
        QTest::newRow("with country") << "fa_IR"
                                      << "fa";
        QTest::newRow("upper case") << "ZH"
                                    << "zh";
        QTest::newRow("bcp47") << "tr-TR"
                               << "tr";
        QTest::newRow("unsupported") << "de"
                                     << "en";
        QTest::newRow("empty") << ""
                               << "en";
    }
    void resolvesRequestedLanguages() {
        QFETCH(QString, requested);
        QFETCH(QString, resolved);
        QCOMPARE(LocalizationService::resolveLanguage(requested), resolved);
    }

    // A key that one file lacks shows the key itself, both from C++ and in the map QML reads.
    void missingKeyShowsTheKey() {
        QTemporaryDir dir;
        // Extra exists only in the English file and Count only in the Persian one, so each load
        // leaves one of the two keys without a text.
        writeJson(dir.filePath("en.json"), R"({"LANG":"en","Continue":"Continue","Extra":"x"})");
        writeJson(dir.filePath("fa.json"), R"({"LANG":"fa","Continue":"ادامه","Count":3})");
        LocalizationService loc(dir.path());
        QVERIFY(loc.load("fa"));
        // There is no fallback to the English file: the answer is the key "Extra", not its English
        // text "x".
        QCOMPARE(loc.translate("Extra"), QStringLiteral("Extra"));
        QVERIFY(!loc.lookup("Extra").has_value());
        QCOMPARE(loc.texts()->value("Extra").toString(), QStringLiteral("Extra"));
        QCOMPARE(loc.translate("NeverDefined"), QStringLiteral("NeverDefined"));
        // A number is shown through its text form.
        QCOMPARE(loc.translate("Count"), QStringLiteral("3"));
        QVERIFY(loc.load("en"));
        QCOMPARE(loc.texts()->value("Extra").toString(), QStringLiteral("x"));
        // After the switch to English the map must not keep the Persian file's 3; Count now reads
        // as its own name.
        QCOMPARE(loc.texts()->value("Count").toString(), QStringLiteral("Count"));
    }

    void missingOrBrokenFileKeepsTheTexts() {
        QTemporaryDir dir;
        writeJson(dir.filePath("en.json"), R"({"Continue":"Continue"})");
        writeJson(dir.filePath("tr.json"), "{not json");
        LocalizationService loc(dir.path());
        QVERIFY(loc.load("en"));
        // tr.json is broken and ar.json doesn't exist. Both loads report failure and leave the
        // language and texts of the last good load in place.
        QVERIFY(!loc.load("tr"));
        QVERIFY(!loc.load("ar"));
        QCOMPARE(loc.language(), QStringLiteral("en"));
        QCOMPARE(loc.texts()->value("Continue").toString(), QStringLiteral("Continue"));
    }

    // en -> fa changes the texts QML reads and the font family, with one change notice.
    void switchingToPersianChangesTextsAndFont() {
        LocalizationService loc(assetLangDir());
        AppLanguage language(QStringLiteral("en_US"));
        // The service doesn't follow AppLanguage by itself; this connection makes it load on a
        // change. The first load below is called directly, as no change has been signalled yet.
        QObject::connect(&language, &AppLanguage::localeChanged, &loc,
                         [&] { loc.load(language.locale()); });
        QVERIFY(loc.load(language.locale()));
        const QString english = loc.texts()->value("Continue").toString();
        QCOMPARE(loc.fontFamily(), QString());
        // The spy starts after the first load, so it counts only the switch to Persian.
        QSignalSpy spy(&loc, &LocalizationService::languageChanged);

        language.setLocale("fa");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(loc.language(), QStringLiteral("fa"));
        QCOMPARE(loc.fontFamily(), QStringLiteral("yekanbakh"));
        QCOMPARE(loc.texts()->value("LANG").toString(), QStringLiteral("fa"));
        QVERIFY(loc.texts()->value("Continue").toString() != english);

        language.setLocale("ar");
        // Arabic shares the Persian font family; Chinese, like English, goes back to an empty one.
        QCOMPARE(loc.fontFamily(), QStringLiteral("yekanbakh"));
        language.setLocale("zh");
        QCOMPARE(loc.fontFamily(), QString());
    }

    void fetchLocaleAppliesTheStoredChoice_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("stored");  // "<absent>" leaves the key out
        QTest::addColumn<QString>("expected");
        // AppLanguage shortens de_DE to "de" but doesn't swap an unsupported language for English;
        // resolveLanguage() is what does that.
        QTest::newRow("absent") << "de_DE"
                                << "<absent>"
                                << "de";
        QTest::newRow("empty") << "fa_IR"
                               << ""
                               << "fa";
        QTest::newRow("stored") << "en_US"
                                << "tr"
                                << "tr";
    }
    void fetchLocaleAppliesTheStoredChoice() {
        QFETCH(QString, platform);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        PreferenceStore store(dir.path());
        // A key that was never stored and one stored as empty text are separate cases, and both
        // must lead to the platform's language.
        if (stored != QLatin1String("<absent>"))
            store.setString(pref::kSelectedLang, stored.toStdString());
        AppLanguage language(platform);
        QSignalSpy spy(&language, &AppLanguage::localeChanged);
        language.fetchLocale(store);
        QCOMPARE(language.locale(), expected);
        // fetchLocale() sets the locale without a signal, even when the stored choice differs from
        // the platform, so a listener such as the one above would not load texts because of it.
        QCOMPARE(spy.count(), 0);
    }

    void setLocaleNotifiesAndFallsBackToThePlatform() {
        AppLanguage language(QStringLiteral("fa_IR"));
        QSignalSpy spy(&language, &AppLanguage::localeChanged);
        language.setLocale("en");
        QCOMPARE(language.locale(), QStringLiteral("en"));
        // An empty choice means the platform's language again, so fa_IR gives "fa". That is a
        // change from "en" and is signalled as well, which makes two notices.
        language.setLocale("");
        QCOMPARE(language.locale(), QStringLiteral("fa"));
        QCOMPARE(spy.count(), 2);
    }
};

QTEST_GUILESS_MAIN(LocalizationTest)
#include "localization_test.moc"

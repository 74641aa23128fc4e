/*
 * Drives a file-backed key-value store through its public calls and then checks the outcome from
 * outside, mostly by opening a second store on the same temporary directory or by reading the
 * files there directly. The directory is all that two such stores share, so what the second one
 * returns must have come from disk. Cases about damaged, old or unusable files put them in place
 * before constructing the store they examine. One case kills a separate writer program and
 * compares the values it had reported on standard output with what the store then finds.
 */
#include <signal.h>
#include <sys/stat.h>

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

#include "shell/config_document.h"
#include "shell/preference_store.h"
#include "shell/text_codec.h"

class PreferenceStoreTest : public QObject {
    Q_OBJECT
private slots:
    void typedValuesSurviveReopen() {
        QTemporaryDir dir;
        {
            // The block ends the first store's life before the next one opens the directory, so
            // the reads below can be answered only from the disk.
            PreferenceStore store(dir.path());
            store.setString("URL", "https://example.test/");
            // 1765000000123 is far above 2147483647, so any step that went through 32 bits would
            // change it.
            store.setInt("FirstInstallTime", 1765000000123);
            // The lowest 64-bit value has no positive counterpart: a reader that parsed the digits
            // first and negated afterwards would overflow here.
            store.setInt("big", INT64_MIN);
            store.setBool("LogStatus", true);
            // The last character takes four UTF-8 bytes and lies outside the 16-bit range, so a
            // JSON escape would need a surrogate pair for it.
            store.setString("unicode", "سلام \xF0\x9F\x98\x80");
            store.setString("gone", "x");
            store.remove("gone");
        }
        PreferenceStore store(dir.path());
        QCOMPARE(store.getString("URL").value(), std::string("https://example.test/"));
        QCOMPARE(store.getInt("FirstInstallTime").value(), int64_t(1765000000123));
        QCOMPARE(store.getInt("big").value(), INT64_MIN);
        QCOMPARE(store.getBool("LogStatus").value(), true);
        QCOMPARE(store.getString("unicode").value(), std::string("سلام \xF0\x9F\x98\x80"));
        QVERIFY(!store.contains("gone"));
        // Kinds are kept apart: a boolean is not an integer and a number is not a text.
        QVERIFY(!store.getInt("LogStatus").has_value());
        QVERIFY(!store.getString("FirstInstallTime").has_value());
        // This key was never set, so 0 is the answer for a missing time stamp.
        QCOMPARE(configdoc::timeStamp(store, "UpdatedTimeStamp"), int64_t(0));
        // The first store is still alive when the next one opens, so the clearing must have
        // reached the disk by the time clear() returned, not at destruction.
        store.clear();
        PreferenceStore again(dir.path());
        QVERIFY(!again.contains("URL"));
    }

    void damagedFileStartsEmptyAndIsKeptAside_data() {
        QTest::addColumn<QByteArray>("content");
        // The length is given because the text begins with a zero byte, where a plain C string
        // would end. 10 counts that byte, the 0xff, the space and seven letters.
        QTest::newRow("garbage") << QByteArray("\x00\xff garbage", 10);
        // One complete pair comes before the cut, which falls inside the next key.
        QTest::newRow("half written") << QByteArray("{\"URL\": \"https://a/\", \"TOK");
        // This is valid JSON, so the parser alone does not reject it; the type of the top level
        // has to be checked.
        QTest::newRow("not an object") << QByteArray("[1,2,3]");
    }
    void damagedFileStartsEmptyAndIsKeptAside() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        {
            // A good file is written first, so the damage replaces real content and a surviving
            // "x" would show up.
            PreferenceStore store(dir.path());
            store.setString("x", "y");
        }
        QFile file(dir.filePath("preferences.json"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        PreferenceStore store(dir.path());
        QVERIFY(!store.contains("x"));
        QFile aside(store.quarantinedPath());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        // The copy set aside must match byte for byte, including the zero byte of the first row.
        QCOMPARE(aside.readAll(), content);
        store.setString("after", "ok");
        PreferenceStore reopened(dir.path());
        QCOMPARE(reopened.getString("after").value(), std::string("ok"));
    }

    void scrambledValuesAndDocument() {
        QTemporaryDir dir;
        PreferenceStore store(dir.path());
        QCOMPARE(store.getScrambled("Config"), std::string());
        QVERIFY(!configdoc::read(store).has_value());
        // The text has no spaces because dump() writes none, which lets the whole strings be
        // compared. Its top-level keys are not in alphabetical order, so a parser that sorts them
        // would fail that comparison.
        const std::string doc =
            R"({"USER":{"DID":12345,"EV":"TRUE","NAME":"n"},"MAIN_CONFIG":{},"SERVERS":[],"PACKAGES":[]})";
        configdoc::write(store, doc);
        // getString returns the stored form as it is, while configdoc::read undoes the scrambling.
        QVERIFY(store.getString("Config").value() != doc);
        QVERIFY(store.getString("Config")->find("DID") == std::string::npos);
        auto parsed = configdoc::read(store);
        QVERIFY(parsed.has_value());
        QCOMPARE(parsed->dump(), doc);  // keys keep the service's order
        const auto& user = configdoc::section(*parsed, "USER");
        // anyAsText turns the number 12345 into text, whereas text() below accepts only a string
        // and falls back to the "?" it was given.
        QCOMPARE(configdoc::anyAsText(user, "DID"), std::string("12345"));
        QCOMPARE(configdoc::anyAsText(user, "EV"), std::string("TRUE"));
        // A missing key comes out as the word "null", not as an empty string.
        QCOMPARE(configdoc::anyAsText(user, "E"), std::string("null"));
        QCOMPARE(configdoc::text(user, "DID", "?"), std::string("?"));
        QVERIFY(configdoc::section(*parsed, "NOPE").empty());
        // A stored text that is JSON but not an object is no document.
        configdoc::write(store, "[]");
        QVERIFY(!configdoc::read(store).has_value());
    }

    void tokenNeverOnDiskInClear() {
        QTemporaryDir dir;
        const std::string token = "tok_5f1e9c0a77d34b2e9a61c3d8b2f4e0aa";
        {
            PreferenceStore store(dir.path());
            store.setProtected("TOKEN", token);
            QCOMPARE(store.getProtected("TOKEN").value(), token);
        }
        // Hidden files and subfolders are searched too, so a leftover temporary file holding the
        // token would be found.
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(QByteArray::fromStdString(token)),
                     qPrintable(f.fileName()));
            ++files;
        }
        QVERIFY(files >= 2);  // the store and its key
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(dir.filePath("secret.key")).constData(), &st), 0);
        // The mask drops the file-type bits that stat puts in st_mode; 0600 is read and write for
        // the owner and nothing for group or others.
        QCOMPARE(st.st_mode & 0777, 0600u);
        PreferenceStore reopened(dir.path());
        QCOMPARE(reopened.getProtected("TOKEN").value(), token);
        // Two protections of the same token differ (fresh nonce each time).
        std::string first = reopened.getString("TOKEN").value();
        reopened.setProtected("TOKEN", token);
        QVERIFY(reopened.getString("TOKEN").value() != first);
        // A tampered value is no token: flip one bit in each part (nonce, cipher text, tag).
        const std::string sealed = reopened.getString("TOKEN").value();
        const size_t colon = sealed.find(':');
        QVERIFY(colon != std::string::npos);
        const std::string raw = *textcodec::base64Decode(sealed.substr(colon + 1));
        // Offset 14 falls in the cipher text only while the nonce is no longer than 14 bytes, so a
        // new layout of the sealed value needs these offsets reconsidered.
        for (size_t at : {size_t(0), size_t(14), raw.size() - 1}) {
            std::string bad = raw;
            // Flipping a bit is certain to change the byte; writing a fixed value could happen to
            // match it.
            bad[at] = static_cast<char>(bad[at] ^ 0x01);
            // The prefix up to the colon goes back unchanged, so the value still looks sealed and
            // is not taken for a token stored in clear.
            reopened.setString("TOKEN", sealed.substr(0, colon + 1) + textcodec::base64Encode(bad));
            QVERIFY(!reopened.getProtected("TOKEN").has_value());
        }
    }

    // A key file that cannot serve (the wrong size, a link, a folder) must not keep the token
    // from being protected for ever: it is replaced, or, where it cannot be, the failure is told.
    void unusableKeyFileIsReplacedOrReported_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("protects");
        QTest::newRow("short") << "short" << true;
        QTest::newRow("empty") << "empty" << true;
        QTest::newRow("longer") << "longer" << true;
        QTest::newRow("link") << "link" << true;
        QTest::newRow("folder") << "folder" << false;
    }
    void unusableKeyFileIsReplacedOrReported() {
        QFETCH(QString, kind);
        QFETCH(bool, protects);
        QTemporaryDir dir;
        const QString keyPath = dir.filePath("secret.key");
        {
            PreferenceStore store(dir.path());
            QVERIFY(store.setProtected("TOKEN", "old-token"));
        }
        // The good key must go first: mkdir and link fail when the name is taken.
        QFile::remove(keyPath);
        // 32 bytes is the size of a proper key, so the link row cannot be refused for its size,
        // only for being a link.
        const QByteArray elsewhere(32, 'k');
        if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("secret.key"));
        } else if (kind == "link") {
            QFile target(dir.filePath("elsewhere"));
            QVERIFY(target.open(QIODevice::WriteOnly));
            target.write(elsewhere);
            target.close();
            QVERIFY(QFile::link(target.fileName(), keyPath));
        } else {
            QFile bad(keyPath);
            QVERIFY(bad.open(QIODevice::WriteOnly));
            // "short" gives 16 bytes, "longer" 40, and "empty" falls through to 0.
            bad.write(QByteArray(kind == "short" ? 16 : kind == "longer" ? 40 : 0, 'x'));
            bad.close();
        }

        PreferenceStore store(dir.path());
        QVERIFY(!store.getProtected("TOKEN").has_value());  // the old token cannot be read
        QCOMPARE(store.setProtected("TOKEN", "new-token"), protects);
        if (!protects) {
            // After the failure the sealed old token is gone as well, so no value stays behind
            // that cannot be opened.
            QVERIFY(!store.contains("TOKEN"));
            return;
        }
        QCOMPARE(store.getProtected("TOKEN").value_or(""), std::string("new-token"));
        const QFileInfo key(keyPath);
        // isFile() follows a link to its target, so it would be true for the link row even if
        // nothing had been replaced; isSymLink() tells the two apart.
        QVERIFY(key.isFile() && !key.isSymLink());
        QCOMPARE(key.size(), 32);
        QCOMPARE(int(key.permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
        PreferenceStore reopened(dir.path());
        QCOMPARE(reopened.getProtected("TOKEN").value_or(""), std::string("new-token"));
        if (kind == "link") {  // the link's target is left alone
            QFile target(dir.filePath("elsewhere"));
            QVERIFY(target.open(QIODevice::ReadOnly));
            QCOMPARE(target.readAll(), elsewhere);
        }
    }

    void tokenStoredInClearByEarlierVersionIsAccepted() {
        QTemporaryDir dir;
        QFile file(dir.filePath("preferences.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The value is written by hand without the sealed form, and getProtected must return it
        // unchanged.
        file.write(R"({"TOKEN":"legacy-token"})");
        file.close();
        PreferenceStore store(dir.path());
        QCOMPARE(store.getProtected("TOKEN").value(), std::string("legacy-token"));
    }

    void sharedBetweenThreads() {
        QTemporaryDir dir;
        PreferenceStore store(dir.path());
        std::thread worker([&] {
            for (int i = 0; i < 200; ++i)
                store.setScrambled("PingList",
                                   "[{\"id\":\"1\",\"ping\":" + std::to_string(i) + "}]");
        });
        for (int i = 0; i < 200; ++i) {
            // Each thread writes its own key, so a save made from an outdated copy of the other's
            // value could show up as a wrong final number.
            store.setInt("UpdatedTimeStamp", i);
            (void)store.getScrambled("PingList");
        }
        // Both loops end with i = 199 and no other thread writes the same key, so after the join
        // the results are fixed however the writes interleaved.
        worker.join();
        PreferenceStore reopened(dir.path());
        QCOMPARE(reopened.getScrambled("PingList"), std::string("[{\"id\":\"1\",\"ping\":199}]"));
        QCOMPARE(reopened.getInt("UpdatedTimeStamp").value(), int64_t(199));
    }

    // A writer killed at any moment leaves a file that parses and holds every value whose write
    // had completed.
    void survivesWriterKilledMidBurst() {
        const QString writer = QCoreApplication::applicationDirPath() + "/pref_writer";
        QVERIFY(QFile::exists(writer));
        for (int round = 0; round < 6; ++round) {
            QTemporaryDir dir;
            QProcess p;
            p.start(writer, {dir.path(), "100000"});
            QVERIFY(p.waitForStarted());
            QByteArray out;
            // The rounds wait for 20, 57, 94, 131, 168 and 205 lines, so the kill meets files of
            // different sizes.
            const int target = 20 + round * 37;
            QElapsedTimer clock;
            clock.start();
            // The time limit makes a stalled writer fail the check on the last number below
            // instead of looping for ever.
            while (out.count('\n') < target && clock.elapsed() < 60000) {
                p.waitForReadyRead(1000);
                out += p.readAllStandardOutput();
            }
            QTest::qWait(round * 3);  // land the kill at different points of a write
            ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
            QVERIFY(p.waitForFinished(10000));
            // Lines still in the pipe at the kill announce completed writes too, so they are
            // collected before the last number is taken.
            out += p.readAllStandardOutput();
            const auto lines = out.split('\n');
            int last = -1;
            for (const QByteArray& line : lines)
                if (!line.isEmpty())
                    last = line.toInt();
            // Numbering starts at 0: 20 lines end with 19.
            QVERIFY(last >= target - 1);

            PreferenceStore store(dir.path());
            QVERIFY2(store.quarantinedPath().isEmpty(), "the file did not parse after the kill");
            // Values above the last number are not examined, since a write may have finished
            // without its line being printed.
            for (int i = 0; i <= last; ++i)
                QVERIFY2(store.getInt("k" + std::to_string(i)) == std::optional<int64_t>(i),
                         qPrintable(QString("value %1 of %2 lost").arg(i).arg(last)));
        }
    }

    void profileDirFromArguments() {
        QCOMPARE(PreferenceStore::defaultDirectory({"Tovren", "--profile-dir", "/tmp/p"}),
                 QString("/tmp/p"));
        QCOMPARE(PreferenceStore::defaultDirectory({"Tovren", "--profile-dir=/tmp/q"}),
                 QString("/tmp/q"));
        // Only the ending is compared, so the parent folder may differ between machines.
        QVERIFY(PreferenceStore::defaultDirectory({"Tovren"}).endsWith("/Tovren"));
    }
};

QTEST_GUILESS_MAIN(PreferenceStoreTest)
#include "preference_store_test.moc"

// The program's command line read alone: what each argument list asks for, which language the
// terminal texts take, and that the texts name every option in every language.

#include <QRegularExpression>
#include <QTest>
#include <map>

#include "command_line.h"

using commandline::Parsed;
using commandline::Request;
using Fault = commandline::Parsed::Fault;

// Qt Test keeps data cells in QVariant, so both enums must be known as metatypes before addColumn
// and QFETCH can carry them. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(Fault)

namespace {

// Cuts a table line at spaces, so an argument in these tests can't hold a space itself. Empty
// parts are dropped, which makes "" an empty list; an argument that really is empty is written as
// <empty>. The result is UTF-8, so "ایران" reaches the parser as bytes.
std::vector<std::string> split(const QString& line) {
    std::vector<std::string> out;
    for (const QString& a : line.split(' ', Qt::SkipEmptyParts))
        out.push_back(a == QLatin1String("<empty>") ? std::string() : a.toStdString());
    return out;
}

// The help and fault tests loop over this list, so a new language is covered there only once it is
// added here.
const char* const kLanguages[] = {"en", "fa", "tr", "ar", "zh"};

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<Request>("request");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("culprit");
        // Accepted rows leave out the last two arguments and so expect no fault and an empty
        // culprit. The arguments go through fromUtf8 because one row holds text beyond ASCII.
        const auto row = [](const char* name, const char* args, Request r, Fault f = Fault::None,
                            const char* culprit = "") {
            QTest::newRow(name) << QString::fromUtf8(args) << r << f << QString(culprit);
        };
        row("nothing", "", Request::Run);
        row("help", "--help", Request::Help);
        row("short help", "-h", Request::Help);
        row("version", "--version", Request::Version);
        row("status", "--status", Request::Status);
        // The order on the line doesn't matter: Help outranks Version, and Version outranks
        // Status, even when they come last.
        row("help wins over version and status", "--status --version --help", Request::Help);
        row("version wins over status", "--status --version", Request::Version);
        // Repeating --bootstrap-url is accepted, and values given as separate arguments are not
        // mistaken for options.
        row("our options with values",
            "--profile-dir /tmp/p --bootstrap-url https://a/ --bootstrap-url https://b/ "
            "--ca-file ca.pem --inspector /tmp/s",
            Request::Run);
        row("joined values", "--profile-dir=/tmp/p --bootstrap-url=https://a/ --ca-file=c.pem",
            Request::Run);
        // An option that needs a value takes the next argument whatever it looks like. Here --help
        // is the value of --profile-dir, so the request stays Run instead of becoming Help.
        row("a value that looks like an option", "--profile-dir --help", Request::Run);
        // A lone dash and an empty argument count as plain arguments, not as unknown options.
        row("plain arguments", "日本語 <empty> - ایران", Request::Run);
        // Qt's own options must pass through without a fault, with one dash or two, and with the
        // value joined by "=" or given as the next argument.
        row("Qt's options",
            "-platform offscreen --platform xcb -style=Fusion -reverse -qwindowtitle T",
            Request::Run);
        row("Qt's debugger switch", "-qmljsdebugger=port:1234,block", Request::Run);
        // --whatever is no known option and would be refused elsewhere, as --nope is below. Behind
        // --webEngineArgs it is let through.
        row("web engine switches", "--webEngineArgs --disable-gpu --whatever", Request::Run);
        row("unknown long option", "--profile-dir x --verbose", Request::Invalid,
            Fault::UnknownOption, "--verbose");
        row("unknown short option", "-x", Request::Invalid, Fault::UnknownOption, "-x");
        // A fault outranks the request: the arguments after --help are still checked, so the
        // result is Invalid and not Help.
        row("unknown beats help", "--help --nope", Request::Invalid, Fault::UnknownOption,
            "--nope");
        row("a near miss", "--ca-files x", Request::Invalid, Fault::UnknownOption, "--ca-files");
        // The culprit is the whole argument with its value, not just the part before "=".
        // --ca-file and --profile-dir do accept the joined form, so the two kinds of option must
        // be kept apart.
        row("inspector is never joined", "--inspector=/tmp/s", Request::Invalid,
            Fault::UnknownOption, "--inspector=/tmp/s");
        row("version with a value", "--version=2", Request::Invalid, Fault::UnknownOption,
            "--version=2");
        row("Qt's switch without its value", "-qmljsdebugger", Request::Invalid,
            Fault::UnknownOption, "-qmljsdebugger");
        row("double dash alone", "--", Request::Invalid, Fault::UnknownOption, "--");
        // --ca-file is the last argument, so nothing is left to be its value. The fault replaces
        // the Status request already seen.
        row("missing value", "--status --ca-file", Request::Invalid, Fault::MissingValue,
            "--ca-file");
        row("missing value of a Qt option", "-platform", Request::Invalid, Fault::MissingValue,
            "-platform");
    }
    void parse() {
        QFETCH(QString, arguments);
        QFETCH(Request, request);
        QFETCH(Fault, fault);
        QFETCH(QString, culprit);
        // The three fields are compared for every row, so an accepted row also proves that no
        // fault or culprit is left in the result.
        const Parsed parsed = commandline::parse(split(arguments));
        QCOMPARE(parsed.request, request);
        QCOMPARE(parsed.fault, fault);
        QCOMPARE(QString::fromStdString(parsed.culprit), culprit);
    }

    void messageLanguage_data() {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("language");
        QTest::newRow("nothing set") << ""
                                     << "en";
        QTest::newRow("LANG") << "LANG=fa_IR.UTF-8"
                              << "fa";
        // LC_ALL outranks LC_MESSAGES, which outranks LANG; this row and the next pin that order.
        QTest::newRow("LC_MESSAGES over LANG") << "LANG=fa_IR.UTF-8 LC_MESSAGES=tr_TR.UTF-8"
                                               << "tr";
        QTest::newRow("LC_ALL over both") << "LANG=fa_IR LC_MESSAGES=tr_TR LC_ALL=zh_CN.UTF-8"
                                          << "zh";
        // LANGUAGE is a list tried from the left and outranks LANG. "de" has no texts and is
        // skipped, "ar_EG" gives "ar", and "fa" is not reached.
        QTest::newRow("LANGUAGE list, first of ours") << "LANG=en_US.UTF-8 LANGUAGE=de:ar_EG:fa"
                                                      << "ar";
        // With the C locale in force LANGUAGE has no say, so "fa" is ignored. The next row shows
        // that C.UTF-8 counts as C too.
        QTest::newRow("LANGUAGE ignored under C") << "LC_ALL=C LANGUAGE=fa"
                                                  << "en";
        QTest::newRow("C.UTF-8") << "LANG=C.UTF-8 LANGUAGE=zh"
                                 << "en";
        QTest::newRow("not ours") << "LANG=de_DE.UTF-8"
                                  << "en";
        QTest::newRow("bare code") << "LANG=ar"
                                   << "ar";
        QTest::newRow("upper case") << "LANG=TR_tr"
                                    << "tr";
        // The code is compared as a whole; cutting "far" to two letters would wrongly choose
        // Persian.
        QTest::newRow("three letters are not two") << "LANG=far"
                                                   << "en";
    }
    void messageLanguage() {
        QFETCH(QString, environment);
        QFETCH(QString, language);
        std::map<std::string, std::string> env;
        // Only the first "=" separates name from value, so a value may contain further ones.
        for (const QString& pair : environment.split(' ', Qt::SkipEmptyParts))
            env[pair.section('=', 0, 0).toStdString()] = pair.section('=', 1).toStdString();
        // The variables come through a callback, so the test never reads or changes the real
        // environment. An unset variable is reported as an empty string.
        const std::string chosen = commandline::messageLanguage([&env](const char* name) {
            const auto it = env.find(name);
            return it == env.end() ? std::string() : it->second;
        });
        QCOMPARE(QString::fromStdString(chosen), language);
    }

    // Every option in every language's help, the program as it was started, and no text left
    // in English where it was translated.
    void helpNamesEveryOption() {
        const QStringList options = {"--help",        "--version",       "--status",
                                     "--profile-dir", "--bootstrap-url", "--ca-file",
                                     "--inspector",   "-platform",       "TUNDRA_TUN=off"};
        const QString english = QString::fromStdString(commandline::helpText("en", "tovren"));
        for (const char* language : kLanguages) {
            const QString help = QString::fromStdString(commandline::helpText(language, "tovren"));
            for (const QString& option : options)
                QVERIFY2(help.contains(option), qPrintable(QString(language) + ": " + option));
            // The name passed in must show up in the usage line, and the word PROGRAM must not be
            // left in the text.
            QVERIFY(help.contains(QLatin1String("tovren [")));
            QVERIFY(!help.contains(QLatin1String("PROGRAM")));
            if (QLatin1String(language) != QLatin1String("en"))
                QVERIFY2(!help.contains(QLatin1String("show this help")), language);
        }
        // A language without texts of its own gets exactly the English help.
        QCOMPARE(commandline::helpText("de", "tovren"), english.toStdString());
    }

    void faultTextSaysWhatAndWhere() {
        const Parsed unknown = commandline::parse({"--frobnicate"});
        const Parsed missing = commandline::parse({"--ca-file"});
        for (const char* language : kLanguages) {
            const QString u =
                QString::fromStdString(commandline::faultText(unknown, language, "tovren"));
            const QString m =
                QString::fromStdString(commandline::faultText(missing, language, "tovren"));
            QVERIFY2(u.startsWith("tovren: ") && u.contains("--frobnicate"), qPrintable(u));
            QVERIFY2(m.startsWith("tovren: ") && m.contains("--ca-file"), qPrintable(m));
            QVERIFY(u != m);
            // Both messages are two complete lines: what is wrong, then where to find the options.
            QVERIFY(u.contains("tovren --help") && u.endsWith('\n') && u.count('\n') == 2);
        }
        // The program name is repeated exactly as passed in, capital letter included.
        QCOMPARE(commandline::faultText(unknown, "en", "Tovren"),
                 std::string("Tovren: unknown option \"--frobnicate\"\n"
                             "Try \"Tovren --help\" for the options.\n"));
    }

    void versionNamesVersionAndBuild() {
        const QString text = QString::fromStdString(commandline::versionText());
        QVERIFY2(QRegularExpression("^Tovren \\d+\\.\\d+\\.\\d+ \\(build \\S+\\)\\n$")
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"

// The .deb as a user gets it. scripts/package makes it when it is missing or older than the
// program in the build tree; it is then unpacked with dpkg-deb into a temporary root, and the
// test checks what a user and the desktop see: the file list, the menu entry and AppStream data
// (validated by their own tools), the icons, the control fields and maintainer scripts, and the
// unpacked program itself, which must answer its command line and start with its module.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run run(const QString& program, const QStringList& arguments, int timeoutMs = 30000,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    Run r;
    if (!p.waitForStarted(10000)) {
        r.err = program + QStringLiteral(" did not start");
        return r;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.err = program + QStringLiteral(" did not end in time");
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err += QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString binaryDir() {
    return qEnvironmentVariable("TOVREN_BINARY_DIR");
}

// The newest of the files the package is made from.
QDateTime newestProgramFile() {
    QDateTime newest;
    for (const char* file : {"bin/Tovren", "bin/libtundra.so", "bin/tundra-tun",
                             "bin/tundra-keeper", "bin/data/app.so"}) {
        const QFileInfo info(QDir(binaryDir()).filePath(QString::fromLatin1(file)));
        if (info.exists() && info.lastModified() > newest)
            newest = info.lastModified();
    }
    return newest;
}

QString findDeb() {
    const QFileInfoList debs = QDir(binaryDir()).entryInfoList({"tovren_*_amd64.deb"}, QDir::Files);
    return debs.size() == 1 ? debs.first().absoluteFilePath() : QString();
}

// The unpacked program's environment: no display at all unless given, a runtime folder of its own.
QProcessEnvironment programEnvironment(const QString& runtime) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("LANG", "C.UTF-8");
    env.remove("LANGUAGE");
    env.remove("LC_ALL");
    env.remove("LC_MESSAGES");
    return env;
}

}  // namespace

class TestPackage : public QObject {
    Q_OBJECT

private:
    QString m_deb;
    QTemporaryDir m_root;     // the unpacked package
    QTemporaryDir m_control;  // its control files
    QStringList m_files;      // the package's paths, "/usr/..."

    QString rooted(const QString& path) const { return m_root.path() + path; }

private slots:
    void initTestCase() {
        m_deb = findDeb();
        if (m_deb.isEmpty() || QFileInfo(m_deb).lastModified() < newestProgramFile()) {
            QElapsedTimer clock;
            clock.start();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("BUILD_DIR", binaryDir());
            const Run made =
                run(qEnvironmentVariable("TOVREN_SOURCE_DIR") + QStringLiteral("/scripts/package"),
                    {}, 1100000, env);
            QVERIFY2(made.code == 0, qPrintable(made.out + made.err));
            qInfo("scripts/package took %lld s:\n%s", clock.elapsed() / 1000, qPrintable(made.out));
            m_deb = findDeb();
        }
        QVERIFY2(!m_deb.isEmpty(), "no single tovren_*_amd64.deb in the build folder");
        QVERIFY(m_root.isValid() && m_control.isValid());
        const Run unpacked = run("dpkg-deb", {"-x", m_deb, m_root.path()});
        QVERIFY2(unpacked.code == 0, qPrintable(unpacked.err));
        const Run control = run("dpkg-deb", {"-e", m_deb, m_control.path()});
        QVERIFY2(control.code == 0, qPrintable(control.err));
        QDirIterator it(m_root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            m_files << it.next().mid(m_root.path().size());
        m_files.sort();
    }

    // The program folder, the entry point and the desktop's files, and nothing from the build
    // tree: no test program, fixture, benchmark, development service or build leftover.
    void fileListHoldsTheProgramAndNothingElse() {
        const QStringList required = {
            "/usr/bin/tovren",
            "/usr/lib/tovren/Tovren",
            "/usr/lib/tovren/libtundra.so",
            "/usr/lib/tovren/tundra-tun",
            "/usr/lib/tovren/tundra-keeper",
            "/usr/lib/tovren/data/app.so",
            "/usr/lib/tovren/data/viewhost_assets/assets/icon/app_icon.ico",
            "/usr/lib/tovren/data/viewhost_assets/assets/lang/fa.json",
            "/usr/lib/tovren/data/viewhost_assets/assets/fonts/yekanbakh/OFL.txt",
            "/usr/share/applications/net.brisko.tovren.desktop",
            "/usr/share/metainfo/net.brisko.tovren.metainfo.xml",
            "/usr/share/icons/hicolor/scalable/apps/net.brisko.tovren.svg",
            "/usr/share/man/man1/tovren.1.gz",
            "/usr/share/doc/tovren/copyright",
            "/usr/share/doc/tovren/changelog.gz",
        };
        for (const QString& path : required)
            QVERIFY2(m_files.contains(path), qPrintable(path + " is missing"));

        const QStringList allowed = {"/usr",     "/usr/bin",        "/usr/bin/tovren",
                                     "/usr/lib", "/usr/lib/tovren", "/usr/share"};
        const QStringList allowedUnder = {
            "/usr/lib/tovren/", "/usr/share/applications", "/usr/share/metainfo",
            "/usr/share/icons", "/usr/share/man",          "/usr/share/doc",
        };
        const QRegularExpression buildLeftover(
            "(^|/"
            ")(tst_|probe|fake_tray|tovren-devservice|bench|CMakeFiles|.*\\.(a|o|cmake|stamp)$)");
        for (const QString& path : m_files) {
            const bool placed =
                allowed.contains(path) ||
                std::any_of(allowedUnder.begin(), allowedUnder.end(),
                            [&path](const QString& prefix) { return path.startsWith(prefix); });
            QVERIFY2(placed, qPrintable(path + " is outside the package's places"));
            QVERIFY2(!buildLeftover.match(path).hasMatch(), qPrintable(path));
        }
        // The entry point is a link to the program, so the program finds its folder.
        const QFileInfo entry(rooted("/usr/bin/tovren"));
        QVERIFY(entry.isSymLink());
        QCOMPARE(entry.symLinkTarget(), rooted("/usr/lib/tovren/Tovren"));
    }

    // Programs find their libraries beside themselves or in the system, never in the build tree.
    void noSearchPathIntoTheBuildTree() {
        for (const QString& path : m_files) {
            const QFileInfo info(rooted(path));
            if (!info.isFile() || info.isSymLink() || !path.startsWith("/usr/lib/tovren/"))
                continue;
            QFile file(info.filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            if (file.read(4) != QByteArray("\x7f"
                                           "ELF",
                                           4))
                continue;
            const Run dynamic = run("readelf", {"-d", info.filePath()});
            QCOMPARE(dynamic.code, 0);
            QVERIFY2(!dynamic.out.contains(binaryDir()), qPrintable(path + dynamic.out));
            for (const QString& line : dynamic.out.split('\n'))
                if (line.contains("RUNPATH") || line.contains("RPATH"))
                    QVERIFY2(line.contains("[$ORIGIN]"), qPrintable(path + ": " + line));
            const Run symbols = run("readelf", {"-S", info.filePath()});
            QVERIFY2(!symbols.out.contains(".debug_info"), qPrintable(path + " is not stripped"));
        }
    }

    void menuEntryAndAppStreamDataValidate() {
        const QString desktop = rooted("/usr/share/applications/net.brisko.tovren.desktop");
        const Run desktopCheck = run("desktop-file-validate", {desktop});
        QVERIFY2(desktopCheck.code == 0 && desktopCheck.out.isEmpty(),
                 qPrintable(desktopCheck.out + desktopCheck.err));
        const QString metainfo = rooted("/usr/share/metainfo/net.brisko.tovren.metainfo.xml");
        const Run appstream = run("appstreamcli", {"validate", "--no-net", "--pedantic", metainfo});
        QVERIFY2(appstream.code == 0, qPrintable(appstream.out + appstream.err));

        QFile entry(desktop);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        const auto value = [&text](const QString& key) {
            const auto m =
                QRegularExpression("^" + key + "=(.*)$", QRegularExpression::MultilineOption)
                    .match(text);
            return m.captured(1);
        };
        // The menu starts the entry point on PATH, with the icon the package holds.
        QCOMPARE(value("Exec"), QString("tovren"));
        QVERIFY(m_files.contains("/usr/bin/" + value("Exec")));
        QCOMPARE(value("Icon"), QString("net.brisko.tovren"));

        QFile meta(metainfo);
        QVERIFY(meta.open(QIODevice::ReadOnly));
        const QString xml = QString::fromUtf8(meta.readAll());
        QVERIFY(xml.contains("<launchable type=\"desktop-id\">net.brisko.tovren.desktop<"));
        // Every screenshot has a caption, and the newest release is this version.
        QCOMPARE(xml.count(QRegularExpression("<screenshot[ >]")), xml.count("<caption>"));
        QVERIFY(xml.count("<caption>") >= 3);
        const auto release = QRegularExpression("<release version=\"([^\"]+)\"").match(xml);
        QCOMPARE(release.captured(1), QString(TOVREN_PROJECT_VERSION));
        QVERIFY(!xml.contains('@'));  // nothing left unconfigured
    }

    void iconsHaveTheirSizes() {
        for (int size : {48, 128, 256}) {
            const QString path = QStringLiteral(
                                     "/usr/share/icons/hicolor/%1x%1/apps/"
                                     "net.brisko.tovren.png")
                                     .arg(size);
            const QImage image(rooted(path));
            QVERIFY2(!image.isNull(), qPrintable(path));
            QCOMPARE(image.size(), QSize(size, size));
            // Drawn, not empty: the middle of the mark is opaque, the corners are not.
            QCOMPARE(qAlpha(image.pixel(size / 2, size / 3)), 255);
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        }
    }

    // Libraries from shlibdeps, the programs loaded by name by hand; the engine's right is
    // granted on installation and said so.
    void controlFieldsAndMaintainerScripts() {
        const Run fields = run(
            "dpkg-deb", {"-f", m_deb, "Package", "Version", "Architecture", "Depends", "Section"});
        QCOMPARE(fields.code, 0);
        QVERIFY2(fields.out.contains("Package: tovren\n"), qPrintable(fields.out));
        QVERIFY(fields.out.contains(QStringLiteral("Version: %1\n").arg(TOVREN_PROJECT_VERSION)));
        QVERIFY(fields.out.contains("Architecture: amd64\n"));
        for (const char* dependency :
             {"v2ray", "libcap2-bin", "libqt6core6", "libqt6quick6", "libssl3", "libcurl4",
              "qml6-module-qtquick-controls", "qml6-module-qt5compat-graphicaleffects"})
            QVERIFY2(fields.out.contains(QLatin1String(dependency)), dependency);

        QFile postinst(m_control.filePath("postinst"));
        QVERIFY(postinst.open(QIODevice::ReadOnly));
        const QByteArray script = postinst.readAll();
        QVERIFY(script.contains("setcap cap_net_admin+ep \"$ENGINE\""));
        QVERIFY(script.contains("ENGINE=/usr/lib/tovren/tundra-tun"));
        QVERIFY(script.contains("echo \"tovren: granted cap_net_admin"));
        QVERIFY(QFileInfo(postinst).isExecutable());
        for (const char* name : {"postinst", "prerm", "postrm"}) {
            const Run syntax = run("sh", {"-n", m_control.filePath(QLatin1String(name))});
            QVERIFY2(syntax.code == 0, qPrintable(syntax.err));
        }
    }

    // The unpacked program answers its command line on the terminal, without a display.
    void unpackedProgramAnswersItsCommandLine() {
        QTemporaryDir runtime;
        const QProcessEnvironment env = programEnvironment(runtime.path());
        const QString tovren = rooted("/usr/bin/tovren");
        const Run version = run(tovren, {"--version"}, 30000, env);
        QVERIFY2(version.code == 0, qPrintable(version.err));
        QVERIFY2(QRegularExpression(QStringLiteral("^Tovren %1 \\(build \\S+\\)\\n$")
                                        .arg(QRegularExpression::escape(TOVREN_PROJECT_VERSION)))
                     .match(version.out)
                     .hasMatch(),
                 qPrintable(version.out));
        const Run help = run(tovren, {"--help"}, 30000, env);
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.startsWith("Usage: tovren [OPTION]..."));
        const Run wrong = run(tovren, {"--no-such-option"}, 30000, env);
        QCOMPARE(wrong.code, 2);
        QVERIFY(wrong.out.isEmpty());
        QVERIFY2(wrong.err.startsWith("tovren: unknown option \"--no-such-option\""),
                 qPrintable(wrong.err));
    }

    // Started from the entry point, the unpacked program finds its module, assets and library
    // in its own folder: it comes up far enough to answer a second start's --status.
    void unpackedProgramStartsWithItsModule() {
        QTemporaryDir runtime, profile;
        QProcessEnvironment env = programEnvironment(runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TUNDRA_TUN", "off");
        QProcess tovren;
        tovren.setProcessEnvironment(env);
        tovren.setWorkingDirectory(QDir::rootPath());
        tovren.setProcessChannelMode(QProcess::MergedChannels);
        tovren.start(rooted("/usr/bin/tovren"),
                     {"--profile-dir", profile.path(), "--bootstrap-url", "https://127.0.0.1:9/"});
        QVERIFY(tovren.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        // Asked only once the program listens: a --status that came earlier would take the
        // single-instance lock for a moment, and the starting program would end as a second copy.
        const QString socket = runtime.filePath("Tovren/Tovren.socket");
        while (clock.elapsed() < 60000 && tovren.state() == QProcess::Running &&
               !QFileInfo::exists(socket))
            QTest::qWait(100);
        const Run status = run(rooted("/usr/bin/tovren"), {"--status"}, 10000, env);
        const QString output = QString::fromUtf8(tovren.readAll());
        tovren.kill();
        tovren.waitForFinished(5000);
        QVERIFY2(status.code == 0, qPrintable(status.out + status.err + output));
        QCOMPARE(status.out, QString("disconnected\n"));
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"

// The host's own parts in one process: the tray icon and its menu, the single-instance guard, the
// program arguments, and the engine's next-frame callback for a hidden window.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

#include "core_control.h"
#include "core_library.h"
#include "core_warning.h"
#include "instance_channel.h"
#include "platform/platform.h"
#include "tray_icon.h"
#include "tray_notice.h"
#include "view_controller.h"
#include "window_hiding.h"

namespace {

QAction* menuEntry(TrayIcon& tray, const QString& text) {
    for (QAction* action : tray.menu().actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A library that is never reached: the tests below fail before any call.
class UnreachedLibrary : public CoreLibrary {
public:
    std::string startXray(const std::string&) override { return "unreached"; }
    std::string stopXray() override { return "unreached"; }
    std::string startSingBox(const std::string&) override { return "unreached"; }
    std::string stopSingBox() override { return "unreached"; }
    std::string startTun2Socks(const std::string&, const std::string&, const std::string&,
                               const std::string&, const std::string&, const std::string&,
                               const std::string&, int64_t) override {
        return "unreached";
    }
    std::string stopTun2Socks() override { return "unreached"; }
    int64_t coreStatus() override { return 0; }
};

// Binds a Unix socket at `path` and closes it without removing the file.
bool bindAndLeave(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    if (fd < 0 || size_t(encoded.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// A second launch's request, made from a thread while this one runs the event loop.
InstanceReply ask(const QString& name, const std::string& request, int timeoutMs = 3000) {
    std::atomic<bool> done{false};
    InstanceReply reply;
    std::thread client([&] {
        reply = askRunningInstance(name, request, timeoutMs);
        done = true;
    });
    // The client ends within its own time limit; this only keeps the event loop turning.
    static_cast<void>(QTest::qWaitFor([&] { return done.load(); }, timeoutMs + 2000));
    client.join();
    return reply;
}

// Closes each warning box once it is up (inside its own event loop) and notes what it said.
class BoxCloser : public QObject {
public:
    explicit BoxCloser(std::function<void(QMessageBox&)> seen) : m_seen(std::move(seen)) {
        m_timer.callOnTimeout(this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_seen(*box);
                box->accept();
            }
        });
        m_timer.start(20);
    }

private:
    std::function<void(QMessageBox&)> m_seen;
    QTimer m_timer;
};

}  // namespace

class TestHostParts : public QObject {
    Q_OBJECT

private slots:
    void trayIconStatesAndTooltips() {
        TrayIcon tray(QStringLiteral(TOVREN_ICON_FOLDER));
        QVERIFY(!tray.idleIcon().isNull());
        QVERIFY(!tray.activeIcon().isNull());
        QVERIFY(tray.idleIcon().cacheKey() != tray.activeIcon().cacheKey());
        tray.show();

        QCOMPARE(tray.toolTip(), QString("Tovren"));
        QCOMPARE(tray.currentIcon().cacheKey(), tray.idleIcon().cacheKey());
        // A second start without a stop keeps the active state.
        for (int i = 0; i < 2; ++i) {
            tray.setActive(true);
            QVERIFY(tray.isActive());
            QCOMPARE(tray.toolTip(), QString("Tovren (Runing)"));
            QCOMPARE(tray.currentIcon().cacheKey(), tray.activeIcon().cacheKey());
        }
        tray.setActive(false);
        QCOMPARE(tray.toolTip(), QString("Tovren"));
        QCOMPARE(tray.currentIcon().cacheKey(), tray.idleIcon().cacheKey());
    }

    // Close and minimise, with and without a notification area to come back from, as the
    // desktop changes while the program runs.
    void closeAndMinimiseFollowTheTray() {
        QWindow window;
        window.resize(200, 200);
        bool tray = false;
        WindowHiding hiding(window, [&] { return tray; });
        QSignalSpy quits(&hiding, &WindowHiding::quitRequested);
        QSignalSpy notices(&hiding, &WindowHiding::firstHiddenToTray);
        QSignalSpy trayNeeded(&hiding, &WindowHiding::hidingToTray);

        // No tray: minimising minimises, closing asks the program to end.
        window.show();
        window.showMinimized();
        QTest::qWait(50);
        QVERIFY(window.isVisible());
        QCOMPARE(window.windowState(), Qt::WindowMinimized);
        window.showNormal();
        QVERIFY(!window.close());  // refused: the window is not destroyed under the program
        QTRY_COMPARE(quits.count(), 1);
        QVERIFY(window.isVisible());

        // A tray appeared: both hide, and the first hide tells the user where the program went.
        tray = true;
        QVERIFY(!window.close());
        QVERIFY(!window.isVisible());
        QCOMPARE(notices.count(), 1);
        window.showNormal();
        window.showMinimized();
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(trayNeeded.count(), 2);
        QCOMPARE(notices.count(), 1);  // once per run
        QCOMPARE(quits.count(), 1);

        // The tray went away again: closing ends the program once more.
        tray = false;
        window.showNormal();
        QVERIFY(!window.close());
        QTRY_COMPARE(quits.count(), 2);
        QCOMPARE(notices.count(), 1);
    }

    void trayNoticeInTheInterfaceLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("begins");
        QTest::newRow("en") << "en"
                            << "Tovren is still running";
        QTest::newRow("fa") << "fa"
                            << "Tovren همچنان";
        QTest::newRow("fa_IR") << "fa_IR"
                               << "Tovren همچنان";
        QTest::newRow("tr-TR") << "tr-TR"
                               << "Tovren bildirim";
        QTest::newRow("ar") << "ar"
                            << "لا يزال Tovren";
        QTest::newRow("zh_CN") << "zh_CN"
                               << "Tovren 仍在";
        QTest::newRow("unknown") << "de"
                                 << "Tovren is still running";
        QTest::newRow("none") << ""
                              << "Tovren is still running";
    }
    void trayNoticeInTheInterfaceLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, begins);
        const QString text = trayNoticeText(language);
        QVERIFY2(text.startsWith(begins), qPrintable(text));
        QVERIFY(text.contains("Exit"));  // the menu entry's own name
    }

    void trayIconWithoutIconFilesStillWorks() {
        QTemporaryDir empty;
        TrayIcon tray(empty.path());
        QVERIFY(tray.idleIcon().isNull());
        tray.show();
        tray.setActive(true);
        QCOMPARE(tray.toolTip(), QString("Tovren (Runing)"));
    }

    void trayMenuAndClicks() {
        TrayIcon tray(QStringLiteral(TOVREN_ICON_FOLDER));
        QStringList entries;
        for (QAction* action : tray.menu().actions())
            entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
        QCOMPARE(entries, QStringList({"Open", "|", "Exit"}));

        QWindow window;
        window.resize(200, 200);
        tray.setWindow(&window);

        // A left click brings the hidden (and minimised) window back as a normal window.
        window.showMinimized();
        window.hide();
        emit tray.systemTrayIcon().activated(QSystemTrayIcon::Trigger);
        QVERIFY(window.isVisible());
        QCOMPARE(window.windowState(), Qt::WindowNoState);

        // The right button only opens the menu.
        window.hide();
        emit tray.systemTrayIcon().activated(QSystemTrayIcon::Context);
        QVERIFY(!window.isVisible());

        menuEntry(tray, "Open")->trigger();
        QVERIFY(window.isVisible());

        QSignalSpy exits(&tray, &TrayIcon::exitRequested);
        menuEntry(tray, "Exit")->trigger();
        QCOMPARE(exits.count(), 1);
    }

    // A core start failure reaches the user as a warning box from the GUI thread too, where a
    // worker could not be launched; from a worker, the worker waits until the box is closed.
    void coreWarnings() {
        QStringList seen;
        std::atomic<bool> workerReturned{false};
        bool returnedBeforeClose = false;
        BoxCloser closer([&](QMessageBox& box) {
            seen << box.windowTitle() + ": " + box.text();
            returnedBeforeClose = returnedBeforeClose || workerReturned.load();
        });

        UnreachedLibrary library;
        ConnectionSettings settings;
        ConnectionValues values;
        values.SERVERCORE = "sing";
        values.APPNAME = "Tovren";
        settings.store(values);
        std::ostringstream out;
        CoreControl core(library, settings, showCoreWarning, out,
                         [](std::function<void()>) { return false; });
        core.start();  // returns at once; the box comes on the next turn
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, 5000);
        QVERIFY2(seen[0].startsWith("Tovren: The connection could not be started"),
                 qPrintable(seen[0]));

        std::thread worker([&] {
            showCoreWarning("v2ray: failed to listen", "Tovren");
            workerReturned = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(workerReturned.load(), 5000);
        worker.join();
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[1], QString("Tovren: v2ray: failed to listen"));
        QVERIFY(!returnedBeforeClose);
    }

    void singleInstanceGuard() {
        QTemporaryDir runtime;
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const QString folder = runtime.filePath("Tovren");
        {
            auto first = platform::acquireSingleInstanceGuard();
            QVERIFY(first);
            QVERIFY(QFileInfo::exists(folder + "/Tovren.lock"));
            QVERIFY(!platform::acquireSingleInstanceGuard());
            first.reset();
            QVERIFY(platform::acquireSingleInstanceGuard());
        }
        QCOMPARE(platform::instanceSocketName(), folder + "/Tovren.socket");
        // A link planted where the lock file goes is not followed.
        QFile::remove(folder + "/Tovren.lock");
        QVERIFY(QFile::link(runtime.filePath("elsewhere"), folder + "/Tovren.lock"));
        QVERIFY(!platform::acquireSingleInstanceGuard());
        QVERIFY(!QFile::exists(runtime.filePath("elsewhere")));
        // Nor is a folder that is a link: no guard, and no socket name.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir(runtime.path()).mkdir("real"));
        QVERIFY(QFile::link(runtime.filePath("real"), folder));
        QVERIFY(!platform::acquireSingleInstanceGuard());
        QCOMPARE(platform::instanceSocketName(), QString());
        QVERIFY(QDir(runtime.filePath("real")).isEmpty());
        if (saved.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", saved);
    }

    // The running copy answers a second launch on a socket only this user can use.
    void instanceChannel() {
        QTemporaryDir folder;
        const QString name = folder.filePath("Tovren.socket");
        // A stale socket of this user's, as a killed copy leaves it: bound, never removed.
        QVERIFY(bindAndLeave(name));

        int shown = 0;
        std::string status = "connected to Frankfurt\n2";
        InstanceServer server({[&] { ++shown; }, [&] { return status; }});
        QVERIFY2(server.listen(name), qPrintable(server.errorString()));
        QCOMPARE(QFileInfo(name).permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());

        InstanceReply reply = ask(name, "show");
        QCOMPARE(int(reply.kind), int(InstanceReply::Kind::Answered));
        QCOMPARE(shown, 1);
        QCOMPARE(ask(name, "status").line, std::string("connected to Frankfurt 2"));  // one line
        status = "disconnected";
        QCOMPARE(ask(name, "status").line, std::string("disconnected"));
        QCOMPARE(ask(name, "reboot").line, std::string("unknown request"));
        QCOMPARE(shown, 1);
    }

    // What is not this user's socket is neither listened on nor asked, and is left in place.
    void instanceChannelRefusesOthers_data() {
        QTest::addColumn<QString>("planted");
        QTest::newRow("plain file") << "file";
        QTest::newRow("another user's socket") << "foreign";
    }
    void instanceChannelRefusesOthers() {
        QFETCH(QString, planted);
        QTemporaryDir folder;
        const QString name = folder.filePath("Tovren.socket");
        if (planted == "file") {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            if (::geteuid() != 0)
                QSKIP("giving a socket to another user needs root");
            QVERIFY(bindAndLeave(name));
            QCOMPARE(::lchown(QFile::encodeName(name).constData(), 65534, 65534), 0);
        }
        InstanceServer server({[] {}, [] { return std::string("disconnected"); }});
        QVERIFY(!server.listen(name));
        QVERIFY(server.errorString().contains("not this user's socket"));
        QCOMPARE(int(ask(name, "show").kind), int(InstanceReply::Kind::NotOwn));
        QVERIFY(QFileInfo::exists(name));
    }

    void noRunningCopyToAsk() {
        QTemporaryDir folder;
        const InstanceReply reply = ask(folder.filePath("Tovren.socket"), "status", 300);
        QCOMPARE(int(reply.kind), int(InstanceReply::Kind::NoSocket));
    }

    void programArguments() {
        QByteArray program("Tovren"), persian("سلام دنیا"), empty(""), invalid("ab\xff\xfe"),
            overlong("\xc0\xaf"), last("--flag");
        char* argv[] = {program.data(), persian.data(),  empty.data(),
                        invalid.data(), overlong.data(), last.data()};
        const std::vector<std::string> expected{"سلام دنیا", "", "", "", "--flag"};
        QCOMPARE(platform::programArguments(6, argv), expected);
        QCOMPARE(platform::programArguments(1, argv), std::vector<std::string>{});
    }

    void nextFrameOfAHiddenViewWaitsForContent() {
        viewhost::ViewController controller(QSize(320, 240), {});
        QQuickView& view = controller.view();
        int frames = 0;
        controller.addNextFrameCallback([&] { ++frames; });
        QTest::qWait(200);
        QCOMPARE(frames, 0);  // an empty view draws nothing anyone waits for

        QQmlComponent component(view.engine());
        component.setData("import QtQuick\nRectangle { color: 'red'; width: 10; height: 10 }",
                          QUrl());
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
        QVERIFY(item);
        item->setParentItem(view.contentItem());
        QVERIFY(QTest::qWaitFor([&] { return frames == 1; }, 5000));
        QVERIFY(!view.isVisible());  // drawn off screen; showing is the caller's business

        // Each callback runs once; a new one waits for a new frame.
        controller.addNextFrameCallback([&] { frames += 10; });
        QVERIFY(QTest::qWaitFor([&] { return frames == 11; }, 5000));
        QTest::qWait(100);
        QCOMPARE(frames, 11);
        item.reset();
    }

    void nextFrameOfAShownView() {
        viewhost::ViewController controller(QSize(320, 240), {});
        QQuickView& view = controller.view();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        bool ran = false;
        controller.addNextFrameCallback([&] { ran = true; });
        view.update();
        QVERIFY(QTest::qWaitFor([&] { return ran; }, 5000));
    }
};

QTEST_MAIN(TestHostParts)
#include "tst_host_parts.moc"

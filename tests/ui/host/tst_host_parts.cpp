// The host's own parts in one process: the tray icon and its menu, the single-instance guard, the
// program arguments, and the engine's next-frame callback for a hidden window.

#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "platform/platform.h"
#include "tray_icon.h"
#include "view_controller.h"

namespace {

QAction* menuEntry(TrayIcon& tray, const QString& text) {
    for (QAction* action : tray.menu().actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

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

    void singleInstanceGuard() {
        QTemporaryDir temp;
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        {
            auto first = platform::acquireSingleInstanceGuard();
            QVERIFY(first);
            QVERIFY(!platform::acquireSingleInstanceGuard());
            first.reset();
            QVERIFY(platform::acquireSingleInstanceGuard());
        }
        // A link planted where the lock file goes is not followed.
        QFile::remove(temp.filePath("Tovren.lock"));
        QVERIFY(QFile::link(temp.filePath("elsewhere"), temp.filePath("Tovren.lock")));
        QVERIFY(!platform::acquireSingleInstanceGuard());
        QVERIFY(!QFile::exists(temp.filePath("elsewhere")));
        qputenv("TMPDIR", saved);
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

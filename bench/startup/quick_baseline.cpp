// The smallest Qt Quick program worth comparing a start-up with: one 360 x 600 window, one
// rectangle sliding back and forth for ever. It prints "frame <ms since the epoch>" after its
// first frame and obeys "hide", "show" and "quit" lines on its standard input, so a benchmark can
// measure it exactly as it measures Tovren.

#include <unistd.h>
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSocketNotifier>
#include <cstdio>
#include <string>

namespace {

constexpr char kScene[] = R"(
import QtQuick
Rectangle {
    width: 360; height: 600
    color: "#3b3a48"
    Rectangle {
        width: 120; height: 120; radius: 60
        y: 240
        color: "#8291fa"
        NumberAnimation on x { from: 0; to: 240; duration: 1500; loops: Animation.Infinite }
    }
}
)";

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData(kScene, QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view.setContent(QUrl(), &component, root);
    view.resize(360, 600);

    bool reported = false;
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &app,
        [&] {
            if (reported)
                return;
            reported = true;
            std::printf("frame %lld\n",
                        static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            std::fflush(stdout);
        },
        Qt::QueuedConnection);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string line;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        if (read(STDIN_FILENO, &c, 1) != 1) {
            app.quit();
            return;
        }
        if (c != '\n') {
            line += c;
            return;
        }
        if (line == "hide")
            view.hide();
        else if (line == "show")
            view.show();
        else if (line == "quit")
            app.quit();
        line.clear();
        std::printf("ok\n");
        std::fflush(stdout);
    });
    view.show();
    return app.exec();
}

// Shows the home screen inside the UI module's root view, over the test services (a recording
// host stands in for the program's host side), for the benchmark and the screen pictures.
//
//   home_view_harness [--connected] [--lang en|fa] [--screenshot FILE]
//
// Without --screenshot it reads commands from standard input, one per line: "hide", "show",
// "quit", and answers each with a line once it has been carried out.

#include <unistd.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <iostream>

#include "app_fixture.h"
#include "home_doc.h"
#include "module/qml_registration.h"
#include "shell/ui/navigator.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool connected = args.contains("--connected");
    const int langAt = int(args.indexOf("--lang"));
    const QString lang = langAt > 0 && langAt + 1 < args.size() ? args[langAt + 1] : "en";
    const int shotAt = int(args.indexOf("--screenshot"));
    const QString shot = shotAt > 0 && shotAt + 1 < args.size() ? args[shotAt + 1] : QString();

    AppFixture f({.locale = lang == "fa" ? "fa_IR" : "en_US"});
    nlohmann::ordered_json doc = homeDocument();
    doc["USER"]["VIP"] = "TRUE";
    doc["USER"]["EXPIRE_D"] = "24";
    f.now = QDateTime::currentMSecsSinceEpoch();
    f.store->setString("URL", "https://127.0.0.1:9/");  // refreshes fail at once
    storeDocument(*f.store, doc);
    f.store->setString("CustomSelectedServer", "1");
    if (connected) {
        f.host.running = true;
        f.store->setString("ConnectedServer_ID", "1");
        f.store->setString("ConnectedServer_CORE", "xray");
    }

    const QString assets = qEnvironmentVariable("TOVREN_SOURCE_DIR") + "/assets";
    registerFonts(assets + "/fonts");

    QQuickView view;
    registerApp(*view.engine(), f.services(), assets);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(360, 600);
    view.setSource(QUrl(kRootView));
    if (view.status() != QQuickView::Ready)
        return 2;
    view.show();
    f.navigator.replaceAll("Home");

    if (!shot.isEmpty()) {
        // Long enough for the re-read, the stack's transition and a few ripple frames.
        QTimer::singleShot(2500, &app, [&] {
            const bool saved = view.grabWindow().save(shot);
            std::cout << (saved ? "saved " : "not saved ") << shot.toStdString() << std::endl;
            app.exit(saved ? 0 : 1);
        });
        const int code = app.exec();
        f.navigator.clear();
        return code;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin)) {
            app.quit();
            return;
        }
        const QByteArray command = QByteArray(line).trimmed();
        if (command == "hide")
            view.hide();
        else if (command == "show")
            view.show();
        else if (command == "quit")
            app.quit();
        std::cout << "done " << command.toStdString() << std::endl;
    });
    std::cout << "ready" << std::endl;
    const int code = app.exec();
    f.navigator.clear();
    return code;
}

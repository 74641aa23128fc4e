// The plugins the host registers, driven as the UI module drives them: method calls on their
// channels through the shared messenger, with the window and the system underneath real.

#include <QDesktopServices>
#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>
#include <QTest>

#include "connectivity_plugin.h"
#include "coro_wait.h"
#include "plugin_channels.h"
#include "simple_plugins.h"
#include "url_opener_plugin.h"
#include "window_manager_plugin.h"

using namespace viewhost;
using namespace viewhost::plugins;

namespace {

// Plays the module's side of a channel: it opens a second MethodChannel on the messenger the
// plugin already listens on, sends one method and waits for the reply. Left out, the arguments are
// a null value. An error reply or an unknown method comes out as an exception, so a bare call in a
// test also asserts that the method succeeded.
EncodableValue call(BinaryMessenger& messenger, const char* channel, const std::string& method,
                    EncodableValue args = EncodableValue()) {
    MethodChannel ui(messenger, channel);
    return testing_support::waitFor(ui.invokeMethod(method, std::move(args)));
}

// Runs call() and turns its outcome into text that QCOMPARE can print: the plugin's own error
// code, "not-implemented" for a method the channel does not know, or "no error" when the call went
// through. Other exceptions are not caught and fail the test.
std::string errorCodeOf(BinaryMessenger& messenger, const char* channel, const std::string& method,
                        EncodableValue args = EncodableValue()) {
    try {
        call(messenger, channel, method, std::move(args));
    } catch (const MethodErrorReply& e) {
        return e.code();
    } catch (const MethodNotImplemented&) {
        return "not-implemented";
    }
    return "no error";
}

// Accepts only a double. A missing key and a value of another type, an int32 included, both give
// -1, so comparing the result with a real size also checks that the plugin replied with doubles.
double number(const EncodableMap& map, const char* key) {
    const EncodableValue* value = map.find(key);
    return value && value->is<double>() ? *value->getIf<double>() : -1;
}

// Records the addresses handed to the system, in place of a browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival, so comparing the whole list also shows that an address was opened
    // just once.
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this method by its name, "open", so it has to remain a slot that
    // takes a single QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

// The events the window manager sends to the module.
struct EventLog {
    // Takes the module's end of the events channel. The handler captures this, so the log must
    // stay where it was built, and the messenger must outlive it.
    EventLog(BinaryMessenger& messenger) : channel(messenger, kWindowManagerEventsChannel) {
        channel.setMethodCallHandler(
            [this](const MethodCall& call, std::unique_ptr<MethodResult> r) {
                names.push_back(call.method);
                // Every event is answered, so the plugin's call on the other end completes instead
                // of staying pending.
                r->success();
            });
    }
    // Removes the handler before names is destroyed, because an event delivered later would write
    // through a dead pointer.
    ~EventLog() { channel.setMethodCallHandler(nullptr); }
    // Runs the event loop for up to three seconds, since events arrive through the queue and not
    // during the call that caused them. It searches everything received so far, so a name that has
    // already come once is found at once and cannot prove a second event.
    bool waitFor(const std::string& name) {
        return QTest::qWaitFor(
            [&] { return std::find(names.begin(), names.end(), name) != names.end(); }, 3000);
    }
    MethodChannel channel;
    std::vector<std::string> names;
};

}  // namespace

// Tests that talk to a plugin build their own messenger first and the plugin after it, so the
// plugin is destroyed before the messenger it refers to and no handler carries over into the next
// test.
class TestHostPlugins : public QObject {
    Q_OBJECT

private slots:
    void connectivityFromInterfaces_data() {
        QTest::addColumn<std::vector<InterfaceState>>("interfaces");
        QTest::addColumn<std::vector<std::string>>("expected");
        const InterfaceState eth{true, true, false, QNetworkInterface::Ethernet, true};
        const InterfaceState wifi{true, true, false, QNetworkInterface::Wifi, true};
        const InterfaceState loopback{true, true, true, QNetworkInterface::Loopback, true};
        // Differs from eth in running alone, so its row shows that this one flag is enough to rule
        // an interface out.
        InterfaceState down = eth;
        down.running = false;
        // Again a single change, this time to an interface that runs but has no address usable
        // beyond its own link.
        InterfaceState linkLocalOnly = wifi;
        linkLocalOnly.routableAddress = false;
        const InterfaceState tunnel{true, true, false, QNetworkInterface::Virtual, true};
        using K = std::vector<std::string>;
        QTest::newRow("nothing") << std::vector<InterfaceState>{} << K{"none"};
        QTest::newRow("loopback only") << std::vector<InterfaceState>{loopback} << K{"none"};
        QTest::newRow("cable unplugged")
            << std::vector<InterfaceState>{loopback, down} << K{"none"};
        QTest::newRow("no routable address")
            << std::vector<InterfaceState>{linkLocalOnly} << K{"none"};
        QTest::newRow("ethernet") << std::vector<InterfaceState>{loopback, eth} << K{"ethernet"};
        // The input order is ethernet, wifi, ethernet, yet the answer is wifi, ethernet: the
        // result follows a fixed order of kinds, not the order of the interfaces, and the second
        // ethernet adds nothing.
        QTest::newRow("both, fixed order, once each")
            << std::vector<InterfaceState>{eth, wifi, eth} << K{"wifi", "ethernet"};
        // A virtual interface still counts as a connection, but is reported as "other" and not as
        // "vpn".
        QTest::newRow("a tunnel") << std::vector<InterfaceState>{tunnel} << K{"other"};
    }
    void connectivityFromInterfaces() {
        QFETCH(std::vector<InterfaceState>, interfaces);
        QFETCH(std::vector<std::string>, expected);
        // The plugins:: prefix is needed: inside this class the bare name finds the slot itself,
        // which hides the free function.
        QCOMPARE(plugins::connectivityFromInterfaces(interfaces), expected);
    }

    // The last argument is the answer worked out from the interfaces. These cases fix which source
    // wins when the system's reachability, its transport medium and that list disagree.
    void connectivityFromReachability() {
        using R = QNetworkInformation::Reachability;
        using M = QNetworkInformation::TransportMedium;
        using K = std::vector<std::string>;
        // Unknown reachability gives no value at all, even though the medium and the list both say
        // wifi. The result must therefore be tested before it is dereferenced.
        QVERIFY(!plugins::connectivityFromReachability(R::Unknown, M::WiFi, {"wifi"}));
        // A system that says it is disconnected overrides both the medium and the list.
        QCOMPARE(*plugins::connectivityFromReachability(R::Disconnected, M::WiFi, {"wifi"}),
                 K{"none"});
        // With a network up, a known medium beats the list: cellular turns "none" into "mobile".
        QCOMPARE(*plugins::connectivityFromReachability(R::Online, M::Cellular, {"none"}),
                 K{"mobile"});
        // With an unknown medium the list decides, and local reachability is enough for that.
        QCOMPARE(*plugins::connectivityFromReachability(R::Local, M::Unknown, {"ethernet"}),
                 K{"ethernet"});
        // The system knows a network is up; the interface list must not say "none".
        QCOMPARE(*plugins::connectivityFromReachability(R::Online, M::Unknown, {"none"}),
                 K{"other"});
    }

    // The answer depends on the network of the machine running the test, so only its form is
    // checked: a non-empty list of known names.
    void connectivityCheckOnThisMachine() {
        QueuedMessenger messenger;
        ConnectivityPlugin plugin(messenger);
        const EncodableValue answer = call(messenger, kConnectivityChannel, "check");
        const auto* list = answer.getIf<EncodableList>();
        QVERIFY(list && !list->empty());
        const std::vector<std::string> known{"wifi", "ethernet", "mobile", "bluetooth",
                                             "vpn",  "other",    "none"};
        for (const EncodableValue& kind : *list) {
            QVERIFY(kind.is<std::string>());
            QVERIFY(std::find(known.begin(), known.end(), *kind.getIf<std::string>()) !=
                    known.end());
            // "none" excludes every other kind, so it may only stand alone.
            if (*kind.getIf<std::string>() == "none")
                QCOMPARE(list->size(), size_t(1));
        }
        QCOMPARE(errorCodeOf(messenger, kConnectivityChannel, "listen"), "not-implemented");
    }

    // Both plugins share one messenger, which works because each answers on its own channel.
    // Permissions are granted without asking anyone, and the messaging core reports an empty list.
    void permissionsAreGrantedAndMessagingCoreIsIdle() {
        QueuedMessenger messenger;
        PermissionsPlugin permissions(messenger);
        MessagingCorePlugin messaging(messenger);
        QVERIFY(call(messenger, kPermissionsChannel, "checkPermissionStatus",
                     EncodableMap{{"permission", "locationWhenInUse"}}) ==
                EncodableValue("granted"));
        const EncodableValue answer =
            call(messenger, kPermissionsChannel, "requestPermissions",
                 EncodableMap{{"permissions", EncodableList{"notification", "locationWhenInUse"}}});
        QVERIFY(answer == EncodableValue(EncodableMap{{"notification", "granted"},
                                                      {"locationWhenInUse", "granted"}}));
        // A bare integer where a map is expected must produce an error reply, not a default
        // answer.
        QCOMPARE(errorCodeOf(messenger, kPermissionsChannel, "checkPermissionStatus", 5),
                 "bad-arguments");
        // The list itself is valid but its element is a number, so the elements are type-checked
        // too.
        QCOMPARE(errorCodeOf(messenger, kPermissionsChannel, "requestPermissions",
                             EncodableMap{{"permissions", EncodableList{1}}}),
                 "bad-arguments");

        QVERIFY(call(messenger, kMessagingCoreChannel, "initializeCore") ==
                EncodableValue(EncodableList{}));
        QCOMPARE(errorCodeOf(messenger, kMessagingCoreChannel, "initializeApp"), "not-implemented");
    }

    void screenDescribesTheDisplays() {
        QueuedMessenger messenger;
        ScreenPlugin plugin(messenger);
        const QScreen* primary = QGuiApplication::primaryScreen();
        QVERIFY(primary);
        const EncodableValue answer = call(messenger, kScreenChannel, "getPrimaryDisplay");
        const auto& display = *answer.getIf<EncodableMap>();
        // The display's id is the screen's name as Qt reports it.
        QVERIFY(*display.find("id") == EncodableValue(primary->name().toStdString()));
        const auto& size = *display.find("size")->getIf<EncodableMap>();
        QCOMPARE(number(size, "width"), double(primary->geometry().width()));
        QCOMPARE(number(size, "height"), double(primary->geometry().height()));
        const auto& visible = *display.find("visibleSize")->getIf<EncodableMap>();
        // The visible size comes from the available geometry, which leaves out space reserved by
        // the system, such as a taskbar. It can therefore be smaller than the size checked above.
        QCOMPARE(number(visible, "width"), double(primary->availableGeometry().width()));
        QCOMPARE(number(display, "scaleFactor"), primary->devicePixelRatio());

        const EncodableValue all = call(messenger, kScreenChannel, "getAllDisplays");
        QCOMPARE(all.getIf<EncodableList>()->size(), size_t(QGuiApplication::screens().size()));
        // The primary display comes first and is described exactly as getPrimaryDisplay describes
        // it.
        QVERIFY(all.getIf<EncodableList>()->front() == answer);
        const EncodableValue cursor = call(messenger, kScreenChannel, "getCursorScreenPoint");
        // The position is read a second time here, so the pointer must not move between the call
        // and this line.
        QCOMPARE(number(*cursor.getIf<EncodableMap>(), "x"), double(QCursor::pos().x()));
    }

    // Each row is one address and whether it may be opened. The refused rows cover schemes off the
    // list as well as addresses with an allowed scheme that are incomplete or malformed.
    void urlOpenerAllowList_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << "https://example.com/index/terms" << true;
        QTest::newRow("http") << "http://127.0.0.1:8080/pay?id=1" << true;
        // Schemes are compared without regard to case.
        QTest::newRow("upper-case scheme") << "HTTPS://example.com/" << true;
        QTest::newRow("mailto") << "mailto:support@example.com?subject=Tovren" << true;
        QTest::newRow("telegram app") << "tg://resolve?domain=tovren" << true;
        QTest::newRow("whatsapp") << "whatsapp://send?phone=123&text=Tovren%20(1)" << true;
        QTest::newRow("instagram") << "instagram://user?username=tovren" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("bare path") << "/etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("ftp") << "ftp://example.com/a" << false;
        QTest::newRow("smb") << "smb://host/share" << false;
        // An allowed scheme is not enough: a web address also needs a host.
        QTest::newRow("https without host") << "https:///path" << false;
        // The space makes the host invalid, so the address is refused before anything is opened.
        QTest::newRow("malformed") << "https://exa mple.com/" << false;
        QTest::newRow("empty") << "" << false;
    }
    // Checks that canLaunch and launch agree on the same address. For a refused one, canLaunch
    // answers a plain false while launch replies with an error.
    void urlOpenerAllowList() {
        QFETCH(QString, url);
        QFETCH(bool, openable);
        QueuedMessenger messenger;
        UrlOpenerPlugin plugin(messenger);
        UrlRecorder recorder;
        // Handlers are set for the refused schemes as well, so an address that slipped through
        // would show up in the recorder instead of reaching the system.
        for (const char* scheme : {"http", "https", "mailto", "tg", "whatsapp", "instagram", "file",
                                   "javascript", "ftp", "smb"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");

        QVERIFY(call(messenger, kUrlOpenerChannel, "canLaunch",
                     EncodableMap{{"url", url.toStdString()}}) == EncodableValue(openable));
        if (openable) {
            // The mode and headers are accepted, but the handler receives only the address.
            QVERIFY(call(messenger, kUrlOpenerChannel, "launch",
                         EncodableMap{{"url", url.toStdString()},
                                      {"mode", "externalApplication"},
                                      {"headers", EncodableMap{{"Cookie", "TOKEN=secret"}}}}) ==
                    EncodableValue(true));
            QCOMPARE(recorder.opened, QList<QUrl>{QUrl(url)});
        } else {
            // Must come before the call that logs. It also makes the warning mandatory: the test
            // fails if the message never appears.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^Tovren: refused to open an address with"));
            QCOMPARE(errorCodeOf(messenger, kUrlOpenerChannel, "launch",
                                 EncodableMap{{"url", url.toStdString()}}),
                     "refused-scheme");
            QVERIFY(recorder.opened.isEmpty());
        }
        // The handlers are global to the process while the recorder is local to this test, so they
        // are removed before it goes out of scope.
        for (const char* scheme : {"http", "https", "mailto", "tg", "whatsapp", "instagram", "file",
                                   "javascript", "ftp", "smb"})
            QDesktopServices::unsetUrlHandler(scheme);
        // A missing address is an argument error, distinct from the refusal of an address that was
        // given.
        QCOMPARE(errorCodeOf(messenger, kUrlOpenerChannel, "launch", EncodableMap{}),
                 "bad-arguments");
    }

    // The window is never shown here. Sizes, limits and flags are read straight from the
    // QQuickView to confirm that the calls reached it. No destroy callback is passed, as destroy
    // is not called.
    void windowManagerSizesAndLimits() {
        QueuedMessenger messenger;
        QQuickView window;
        window.resize(1280, 720);
        WindowManagerPlugin plugin(messenger, window, nullptr);
        const char* wm = kWindowManagerChannel;
        const EncodableMap size{{"width", 360.0}, {"height", 600}};  // double and int32 alike

        call(messenger, wm, "setSize", size);
        QCOMPARE(window.size(), QSize(360, 600));
        call(messenger, wm, "setMinimumSize", EncodableMap{{"width", 300}, {"height", 500}});
        call(messenger, wm, "setMaximumSize", EncodableMap{{"width", 800}, {"height", 900}});
        QCOMPARE(window.minimumSize(), QSize(300, 500));
        QCOMPARE(window.maximumSize(), QSize(800, 900));

        // Not resizable: pinned to the size, and it follows a new size; resizable again gets
        // the limits back.
        call(messenger, wm, "setResizable", EncodableMap{{"resizable", false}});
        // Fixing the size means setting both limits to the current 360 by 600.
        QCOMPARE(window.minimumSize(), QSize(360, 600));
        QCOMPARE(window.maximumSize(), QSize(360, 600));
        QVERIFY(call(messenger, wm, "isResizable") == EncodableValue(false));
        call(messenger, wm, "setSize", EncodableMap{{"width", 400}, {"height", 640}});
        // The pin has to move along with setSize, otherwise the old maximum of 360 by 600 would
        // stand in the way of 400 by 640.
        QCOMPARE(window.maximumSize(), QSize(400, 640));
        call(messenger, wm, "setResizable", EncodableMap{{"resizable", true}});
        // The limits set earlier were remembered while the pin replaced them.
        QCOMPARE(window.minimumSize(), QSize(300, 500));
        QCOMPARE(window.maximumSize(), QSize(800, 900));

        call(messenger, wm, "setPosition", EncodableMap{{"x", 40}, {"y", 70.0}});
        const EncodableValue bounds = call(messenger, wm, "getBounds");
        QCOMPARE(number(*bounds.getIf<EncodableMap>(), "x"), 40.0);
        QCOMPARE(number(*bounds.getIf<EncodableMap>(), "y"), 70.0);
        QCOMPARE(number(*bounds.getIf<EncodableMap>(), "width"), 400.0);

        call(messenger, wm, "setSkipTaskbar", EncodableMap{{"skip", true}});
        // The flags hold more than the window type, so the mask isolates the type before
        // comparing. A tool window is one that taskbars normally leave out.
        QCOMPARE(window.flags() & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(call(messenger, wm, "isSkipTaskbar") == EncodableValue(true));
        call(messenger, wm, "setSkipTaskbar", EncodableMap{{"skip", false}});
        QCOMPARE(window.flags() & Qt::WindowType_Mask, Qt::Window);

        // In turn: no arguments, a missing height, a negative width, text for a number, and an
        // infinite width, which is a double but no usable size.
        for (const EncodableValue& bad :
             {EncodableValue(), EncodableValue(EncodableMap{{"width", 10}}),
              EncodableValue(EncodableMap{{"width", -1}, {"height", 10}}),
              EncodableValue(EncodableMap{{"width", "wide"}, {"height", 10}}),
              EncodableValue(EncodableMap{{"width", std::numeric_limits<double>::infinity()},
                                          {"height", 10}})})
            QCOMPARE(errorCodeOf(messenger, wm, "setSize", bad), "bad-arguments");
        // The rejected calls changed nothing, not even the side whose value was valid.
        QCOMPARE(window.size(), QSize(400, 640));
        // An integer 1 is not taken for true; the flag has to be a boolean.
        QCOMPARE(errorCodeOf(messenger, wm, "setResizable", EncodableMap{{"resizable", 1}}),
                 "bad-arguments");
        QCOMPARE(errorCodeOf(messenger, wm, "setOpacity"), "not-implemented");
    }

    void windowManagerShowHideAndEvents() {
        QueuedMessenger messenger;
        QQuickView window;
        window.resize(360, 600);
        bool destroyed = false;
        WindowManagerPlugin plugin(messenger, window, [&] { destroyed = true; });
        // Listening starts before the first show, so its event cannot be missed.
        EventLog events(messenger);
        const char* wm = kWindowManagerChannel;

        call(messenger, wm, "show");
        QVERIFY(window.isVisible());
        QVERIFY(call(messenger, wm, "isVisible") == EncodableValue(true));
        // Visibility was checked straight after the reply, but the event travels through the queue
        // and has to be waited for.
        QVERIFY(events.waitFor("show"));

        call(messenger, wm, "minimize");
        QVERIFY(events.waitFor("minimize"));
        QVERIFY(call(messenger, wm, "isMinimized") == EncodableValue(true));
        // Shown again from minimised: back to normal.
        call(messenger, wm, "show");
        // The second show is recognised by "restore", since "show" is already in the log from the
        // first one.
        QVERIFY(events.waitFor("restore"));
        QVERIFY(call(messenger, wm, "isMinimized") == EncodableValue(false));

        call(messenger, wm, "hide");
        QVERIFY(!window.isVisible());
        QVERIFY(events.waitFor("hide"));

        // A close request is reported; what it does is left to whoever owns the window.
        window.show();
        // The window was shown again directly, because hide had left it invisible and this step
        // needs an open window to close.
        window.close();
        QVERIFY(events.waitFor("close"));

        // Destroy is passed on to the callback given to the plugin, which here only sets a flag,
        // so the local window stays valid until the test ends.
        call(messenger, wm, "destroy");
        QVERIFY(destroyed);
    }
};

// Creates the application object that the screens, windows and event loop above depend on.
QTEST_MAIN(TestHostPlugins)
#include "tst_host_plugins.moc"

// The bridge client against a recording host on a real method channel: the Start map (keys, order,
// types, values), its failure rules, the gone-screen rule, and the simple calls.

#include <QTest>

#include "bridge_contract.h"
#include "bridge_fixture.h"
#include "run_task.h"

using viewhost::EncodableMap;
using viewhost::EncodableValue;
using Json = nlohmann::ordered_json;

namespace {

// All values are texts, numbers and switches included, because a MAIN_CONFIG value of another type
// makes the start fail: failsBeforeAnyCall puts the number 1500 in for "1500" to show it. Tests
// change the returned copy before they hand it to StartFixture.
Json mainConfig() {
    Json m = Json::object();
    m["ROUTINGMODE"] = "global";
    m["MTU"] = "1500";
    m["SOCKSPORT"] = "10808";
    m["LOCAL_DNS"] = "198.18.0.2";
    m["LOCAL_DNS_PORT"] = "53";
    m["DNS"] = "9.9.9.9";
    m["PREF_PREFER_IPV6"] = "false";
    m["UPDATEWAIT"] = "10";
    m["SINGMEM"] = "64";
    m["SING_WS"] = "Y";
    m["SING_NDR"] = "N";
    m["SING_EAR"] = "Y";
    m["NEPTNSIP"] = "10.10.0.1";
    m["NEPTSUBNIP"] = "255.255.255.0";
    m["NEIPv4SettingsIP"] = "10.10.0.2";
    m["NEIPv6SettingsIP"] = "fd00::2";
    m["NEIPv6PrefixL"] = "64";
    m["IOSLDIP"] = "10.10.0.53";
    m["XMEMLIMIT"] = "128";
    m["URL"] = "https://service.example/";  // not part of the Start map
    return m;
}

// A stored configuration with deliberate whitespace, so a re-encoding shows.
const std::string kXrayWithoutLog =
    "{\n  \"dns\": {\"servers\": [\"192.0.2.1\", \"dns.example\"]},\n  \"outbounds\": []\n}";
// Names a loglevel but neither an access nor an error path, so paths found there after a start
// were put in by the client. The log section comes first, which lets showLogYWithLogSection check
// that the key order survives.
const std::string kXrayWithLog =
    "{\"log\": {\"loglevel\": \"warning\"}, \"dns\": {\"servers\": [\"192.0.2.1\"]}}";

// Fills the store with what a successful start reads, so a test has only to remove or change the
// one thing it is about. No device identifier is stored, hence the first start on a new fixture
// also asks the host for DEVICEID.
struct StartFixture : BridgeFixture {
    // Lives as long as the fixture, so the QPointer that start() passes stays set for the whole
    // call. The gone-screen tests pass a pointer of their own instead.
    QObject screen;

    // The defaults describe a start without logging. The core configuration is stored in its b64
    // form, which is why tests compare SERVERCONFIG with b64 of the same text. Changes to the main
    // configuration have to be made before construction, as the document is written here; the
    // single preferences can still be removed afterwards.
    explicit StartFixture(const std::string& showLog = "N", Json main = mainConfig(),
                          const std::string& coreConfig = kXrayWithoutLog) {
        Json doc = Json::object();
        doc["USER"] = {{"SHOWLOG", showLog}, {"EMAIL", "a@b.c"}};
        doc["MAIN_CONFIG"] = std::move(main);
        configdoc::write(*store, doc.dump());
        store->setString(pref::kUrl, "https://service.example/");
        store->setProtected(pref::kToken, "tok-123");
        store->setString(pref::kConnectedServerId, "17");
        store->setString(pref::kConnectedServerName, "Frankfurt 2");
        store->setString(pref::kConnectedServerConfig, b64(coreConfig));
        store->setString(pref::kConnectedServerCore, "xray");
    }

    // Runs the task to its end, so the host's record can be checked straight after. An exception
    // from the task comes out of this call, which the QVERIFY_THROWS_EXCEPTION checks depend on.
    bool start() { return runTask(vpn->sTART(QPointer<QObject>(&screen))); }

    // Gives the recorded arguments of the latest Start by reference, not a copy: read them before
    // the call record is cleared. Without a recorded Start it throws, so a test stops with a
    // reason instead of following a null pointer.
    const EncodableMap& startArgs() const {
        const auto* call = host.last("Start");
        if (!call)
            throw std::runtime_error("no Start call");
        return *call->arguments.getIf<EncodableMap>();
    }
    // A missing key becomes the text "<absent>", so a comparison fails with a readable value. It
    // also keeps a missing key apart from an empty text, which absentUrlAndTokenAreEmptyTexts
    // needs.
    EncodableValue arg(const std::string& key) const {
        const auto* v = startArgs().find(key);
        return v ? *v : EncodableValue("<absent>");
    }
    // The value is held in a local because getIf returns a pointer into it. A value of another
    // type, such as the int32 under UPDATEWAIT, gives "<not a text>" and so cannot pass for the
    // text "10".
    std::string text(const std::string& key) const {
        const EncodableValue v = arg(key);
        const auto* s = v.getIf<std::string>();
        return s ? *s : "<not a text>";
    }
};

}  // namespace

// Each test builds its own fixture, so stored preferences and recorded calls do not pass from one
// test to the next. A slot ending in _data supplies the rows for the slot of the same name, which
// then runs once per row.
class TestVpnManager : public QObject {
    Q_OBJECT

private slots:
    // Starts twice on one fixture: the first start checks the whole map, the second that the
    // device identifier came from the store.
    void startMapKeysOrderTypesAndValues() {
        StartFixture f;
        QVERIFY(f.start());
        // DEVICEID first (nothing stored yet), then Start: no other call without SHOWLOG.
        QCOMPARE(f.host.methods(), (std::vector<std::string>{"DEVICEID", "Start"}));

        // Exactly the contract's keys, in its order, each with its type: read and written back
        // through the contract, the map comes out the same.
        QVERIFY2(bridge::StartValues::fromMap(f.startArgs()).toMap() == f.startArgs(),
                 viewhost::describe(f.startArgs(), 4000).c_str());

        // Copied out of the host, as the expected DEVICEID and as one of the inputs of the
        // expected UA below.
        const std::string deviceId = f.host.deviceId;
        QCOMPARE(f.text("APPNAME"), std::string("T:APPNAME"));
        QCOMPARE(f.text("CONNTEXT"), std::string("T:NotfyConnectedVpn"));
        QCOMPARE(f.text("APPURL"), std::string("https://service.example/"));
        QCOMPARE(f.text("TOKEN"), std::string("tok-123"));
        QCOMPARE(f.text("DEVICEID"), deviceId);
        QCOMPARE(f.text("VERSION"), ClientIdentity::versionText());
        // The expected text is built with buildUserAgent itself, so this checks which inputs the
        // client passes, not the format of the result.
        QCOMPARE(f.text("UA"), buildUserAgent(BridgeFixture::device(), "en_US",
                                              ClientIdentity::versionText(), deviceId));
        QCOMPARE(f.text("APP"), std::string("WINDOWS"));
        QCOMPARE(f.text("SERVERID"), std::string("17"));
        QCOMPARE(f.text("SERVERNAME"), std::string("Frankfurt 2"));
        QCOMPARE(f.text("SERVERCORE"), std::string("xray"));
        // Stored as the text "10" but sent as an int32. The main configuration values in the loop
        // below go out as the texts they were stored as.
        QCOMPARE(f.arg("UPDATEWAIT"), EncodableValue(int32_t{10}));
        // Only the IP literal of the configuration; the host name is dropped.
        QCOMPARE(f.text("DNS"), std::string("192.0.2.1"));
        const Json main = mainConfig();
        for (const char* key :
             {"ROUTINGMODE", "MTU", "SOCKSPORT", "LOCAL_DNS", "LOCAL_DNS_PORT", "PREF_PREFER_IPV6",
              "SINGMEM", "SING_WS", "SING_NDR", "SING_EAR", "NEPTNSIP", "NEPTSUBNIP",
              "NEIPv4SettingsIP", "NEIPv6SettingsIP", "NEIPv6PrefixL", "IOSLDIP", "XMEMLIMIT"})
            QCOMPARE(f.text(key), main[key].get<std::string>());
        // The device identifier is now stored: the next start does not ask for it again.
        f.host.calls.clear();
        // With the record cleared, a lone Start in it proves that the identifier was read from the
        // store.
        QVERIFY(f.start());
        QCOMPARE(f.host.methods(), std::vector<std::string>{"Start"});
    }

    // A false from the host is an ordinary result, not an exception, and the count of 1 shows that
    // it is not tried again.
    void hostReplyIsTheResult() {
        StartFixture f;
        f.host.answers["Start"] = [](auto&, viewhost::MethodResult& r) { r.success(false); };
        QCOMPARE(f.start(), false);
        QCOMPARE(f.host.count("Start"), 1);
    }

    // The stored text has line breaks and spaces that a parse and dump would lose, so equality
    // shows the configuration was passed through untouched. LOGDIR then carries "N" in place of a
    // path, and the host is not asked for its folder.
    void showLogNKeepsTheConfigurationByteForByte() {
        StartFixture f("N");
        QVERIFY(f.start());
        QCOMPARE(f.text("SERVERCONFIG"), b64(kXrayWithoutLog));
        QCOMPARE(f.text("LOGDIR"), std::string("N"));
        QCOMPARE(f.host.count("CacheDir"), 0);
    }

    // The log path is sent even though the configuration has no log section to put it in; only the
    // stored log status tells that nothing is logged.
    void showLogYWithoutLogSection() {
        StartFixture f("Y");
        QVERIFY(f.start());
        QCOMPARE(f.text("LOGDIR"), f.logPath());
        // Re-encoded (compact) but otherwise the same document; the log stays off.
        QCOMPARE(f.text("SERVERCONFIG"), b64(Json::parse(kXrayWithoutLog).dump()));
        // Guards the comparison above: if compact and stored form were equal, it could not tell a
        // re-encoded text from an untouched one.
        QVERIFY(f.text("SERVERCONFIG") != b64(kXrayWithoutLog));
        // An absent status counts as off, so the check holds whether the client writes false or
        // nothing.
        QVERIFY(!f.store->getBool(pref::kLogStatus).value_or(false));
        // The DNS servers do not depend on the log setting.
        QCOMPARE(f.text("DNS"), std::string("192.0.2.1"));
    }

    // With a log section present, both log paths are set, the status is switched on and the file
    // left by an earlier connection is removed before the start returns.
    void showLogYWithLogSection() {
        StartFixture f("Y", mainConfig(), kXrayWithLog);
        QFile old(QString::fromStdString(f.logPath()));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous connection");
        // Closed before the start because Windows refuses to delete a file that is still open.
        old.close();
        QVERIFY(f.start());
        // Parsed into ordered_json, which keeps the keys as they stand in the text; a plain
        // nlohmann::json would sort them and make the check for "log" in first place meaningless.
        auto config = Json::parse(*textcodec::base64Decode(f.text("SERVERCONFIG")));
        QCOMPARE(config.begin().key(), std::string("log"));  // still first
        QCOMPARE(config["log"]["access"].get<std::string>(), f.logPath());
        QCOMPARE(config["log"]["error"].get<std::string>(), f.logPath());
        QCOMPARE(f.text("LOGDIR"), f.logPath());
        QCOMPARE(f.text("DNS"), std::string("192.0.2.1"));
        QVERIFY(f.store->getBool(pref::kLogStatus).value_or(false));
        QVERIFY(!old.exists());
    }

    // A host without its working folder answers "ERROR": the connection still starts, without
    // the log and on the configuration exactly as stored.
    void showLogYWithoutTheHostFolder() {
        StartFixture f("Y", mainConfig(), kXrayWithLog);
        // "ERROR" arrives as a successful text reply, so no exception marks it: the client has to
        // look at the text to tell it from a folder.
        f.host.answers["CacheDir"] = [](auto&, viewhost::MethodResult& r) {
            r.success(std::string("ERROR"));
        };
        QVERIFY(f.start());
        QCOMPARE(f.text("LOGDIR"), std::string("N"));
        QCOMPARE(f.text("SERVERCONFIG"), b64(kXrayWithLog));
        QVERIFY(!f.store->getBool(pref::kLogStatus).value_or(false));
    }

    // A text that is present but unusable falls back to 5 and the start goes on. A missing
    // UPDATEWAIT key is another matter and stops the start, as failsBeforeAnyCall shows.
    void updateWaitThroughTheChannel_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("sent");
        QTest::newRow("10") << "10" << 10;
        QTest::newRow("empty") << "" << 5;
        QTest::newRow("not a number") << "ten" << 5;
    }

    void updateWaitThroughTheChannel() {
        QFETCH(QString, text);
        QFETCH(int, sent);
        Json main = mainConfig();
        main["UPDATEWAIT"] = text.toStdString();
        StartFixture f("N", main);
        QVERIFY(f.start());
        QCOMPARE(f.arg("UPDATEWAIT"), EncodableValue(int32_t{sent}));
    }

    // A number counts only if the whole text is an optional single sign and decimal digits that
    // fit an int32; the rest gives 5. So "2147483647" is kept while "2147483648", one more, gives
    // 5 and does not wrap. Zero and negative numbers are returned as they are, not clamped.
    void parseUpdateWait_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("+7") << "+7" << 7;
        QTest::newRow("-3") << "-3" << -3;
        QTest::newRow("int32 max") << "2147483647" << 2147483647;
        QTest::newRow("beyond int32") << "2147483648" << 5;
        QTest::newRow("trailing text") << "10m" << 5;
        QTest::newRow("decimal point") << "1.5" << 5;
        QTest::newRow("inner space") << "1 0" << 5;
        QTest::newRow("sign only") << "+" << 5;
        QTest::newRow("two signs") << "+-1" << 5;
        QTest::newRow("hex") << "0x10" << 5;
    }

    void parseUpdateWait() {
        QFETCH(QString, text);
        QFETCH(int, value);
        // The leading :: is needed because the slot has the same name and would hide the free
        // function inside the class.
        QCOMPARE(::parseUpdateWait(text.toStdString()), value);
    }

    void failsBeforeAnyCall_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("MAIN_CONFIG key missing") << "missing";
        QTest::newRow("MAIN_CONFIG value not a text") << "number";
        QTest::newRow("UPDATEWAIT missing") << "updatewait";
        QTest::newRow("no document") << "nodoc";
        QTest::newRow("no server configuration") << "noconfig";
        QTest::newRow("no server core") << "nocore";
    }

    // Changes to the main configuration come before the fixture writes it, removals from the store
    // after. SHOWLOG is "Y" and no device identifier is stored, so a check made too late would
    // show up as a DEVICEID or CacheDir call.
    void failsBeforeAnyCall() {
        QFETCH(QString, which);
        Json main = mainConfig();
        if (which == "missing")
            main.erase("SING_NDR");
        if (which == "number")
            main["MTU"] = 1500;
        if (which == "updatewait")
            main.erase("UPDATEWAIT");
        StartFixture f("Y", main);
        if (which == "nodoc")
            f.store->remove(pref::kConfig);
        if (which == "noconfig")
            f.store->remove(pref::kConnectedServerConfig);
        if (which == "nocore")
            f.store->remove(pref::kConnectedServerCore);
        QVERIFY_THROWS_EXCEPTION(StartPreconditionError, f.start());
        QTest::qWait(20);  // anything sent would have arrived by now
        QVERIFY(f.host.calls.empty());
    }

    // These two may be missing, unlike the server configuration and core, whose absence throws.
    // The keys still have to be in the map: a left-out key would read "<absent>" here.
    void absentUrlAndTokenAreEmptyTexts() {
        StartFixture f;
        f.store->remove(pref::kUrl);
        f.store->remove(pref::kToken);
        QVERIFY(f.start());
        QCOMPARE(f.text("APPURL"), std::string());
        QCOMPARE(f.text("TOKEN"), std::string());
    }

    void goneScreenReturnsFalseWithoutStart_data() {
        QTest::addColumn<QString>("showLog");
        QTest::addColumn<QString>("closeOn");
        QTest::newRow("closed while the device id is fetched") << "N"
                                                               << "DEVICEID";
        QTest::newRow("closed while the log path is fetched") << "Y"
                                                              << "CacheDir";
    }

    // Deletes the screen from inside the host's handler, while the client is waiting for that
    // reply. The QPointer turns null by itself, and the client has to notice this before it sends
    // Start.
    void goneScreenReturnsFalseWithoutStart() {
        QFETCH(QString, showLog);
        QFETCH(QString, closeOn);
        StartFixture f(showLog.toStdString());
        // On the heap rather than the fixture's own screen, because the handler below deletes it
        // in mid-call.
        auto* screen = new QObject;
        f.host.onCall = [&](const viewhost::MethodCall& call) {
            if (call.method == closeOn.toStdString())
                delete screen;
        };
        QCOMPARE(runTask(f.vpn->sTART(QPointer<QObject>(screen))), false);
        QTest::qWait(20);
        QCOMPARE(f.host.count("Start"), 0);
        // Shows that the chosen call was reached and the screen really closed there; without it, a
        // start that returned false for another reason would pass too.
        QVERIFY(f.host.count(closeOn.toStdString()) >= 1);
    }

    // A null screen at the outset ends the start before the device identifier is asked for, and
    // with false, not an exception.
    void screenAlreadyGone() {
        StartFixture f;
        QCOMPARE(runTask(f.vpn->sTART(QPointer<QObject>())), false);
        QTest::qWait(20);
        QVERIFY(f.host.calls.empty());
    }

    // Goes through the ways a host call can go wrong and expects each as its own exception type:
    // an error reply, a reply of the wrong type and a method the host lacks. The text "true" is
    // not converted to a bool.
    void bridgeFailuresPassOn() {
        StartFixture f;
        f.host.answers["Start"] = [](auto&, viewhost::MethodResult& r) {
            r.error("E_CORE", "no core");
        };
        QVERIFY_THROWS_EXCEPTION(viewhost::MethodErrorReply, f.start());
        f.host.answers["Start"] = [](auto&, viewhost::MethodResult& r) { r.success("true"); };
        QVERIFY_THROWS_EXCEPTION(viewhost::MethodReplyTypeError, f.start());
        f.host.answers["Start"] = [](auto&, viewhost::MethodResult& r) { r.notImplemented(); };
        QVERIFY_THROWS_EXCEPTION(viewhost::MethodNotImplemented, f.start());
        // Brings back the host's normal answers. The identifier must be removed as well, since the
        // earlier starts stored it and DEVICEID would otherwise not be asked.
        f.host.answers.clear();
        f.store->remove(pref::kDeviceId);
        f.host.answers["DEVICEID"] = [](auto&, viewhost::MethodResult& r) { r.error("E_UUID"); };
        QVERIFY_THROWS_EXCEPTION(viewhost::MethodErrorReply, f.start());
        // Three, not four: the last start failed at DEVICEID and did not get as far as Start.
        QCOMPARE(f.host.count("Start"), 3);
    }

    // The expected method list follows the order of the calls above it, so a call added in between
    // must be added to the list at the same place.
    void simpleCalls() {
        BridgeFixture f;
        f.host.running = true;
        QCOMPARE(runTask(f.vpn->isRunning()), true);
        QCOMPARE(runTask(f.vpn->checkPermission()), true);
        QCOMPARE(runTask(f.vpn->addPermission()), true);
        QCOMPARE(runTask(f.vpn->openVpnSetting()), true);
        QCOMPARE(runTask(f.vpn->splash()), true);
        QCOMPARE(runTask(f.vpn->cacheDir()), f.host.cacheDir);
        QCOMPARE(f.host.methods(),
                 (std::vector<std::string>{"IsRunning", "CheckPermission", "AddPermission",
                                           "OpenVpnSetting", "Splash", "CacheDir"}));
        // These methods take no arguments, and the host must see null rather than an empty map.
        for (const auto& call : f.host.calls)
            QVERIFY(call.arguments.isNull());

        f.host.running = false;
        QCOMPARE(runTask(f.vpn->isRunning()), false);
        // The integer 1 is not accepted as true; below, a bool is likewise refused where cacheDir
        // expects a text.
        f.host.answers["IsRunning"] = [](auto&, viewhost::MethodResult& r) { r.success(1); };
        QVERIFY_THROWS_EXCEPTION(viewhost::MethodReplyTypeError, runTask(f.vpn->isRunning()));
        f.host.answers["CacheDir"] = [](auto&, viewhost::MethodResult& r) { r.success(true); };
        QVERIFY_THROWS_EXCEPTION(viewhost::MethodReplyTypeError, runTask(f.vpn->cacheDir()));
    }

    void stopThenDeletesTheLog() {
        BridgeFixture f;
        QFile log(QString::fromStdString(f.logPath()));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.close();
        QCOMPARE(runTask(f.vpn->sTOP()), true);
        // Waits because the file may still be there when sTOP returns its result. The method list
        // is compared after this wait, when the CacheDir call that locates the log has been made.
        QVERIFY(spinUntil([&] { return !log.exists(); }));
        QCOMPARE(f.host.methods(), (std::vector<std::string>{"Stop", "CacheDir"}));
    }

    // A fetched identifier is stored, a failed fetch leaves the store empty, so the next use asks
    // again. The failure needs a second fixture because the first already holds an identifier.
    void deviceIdServedByTheChannel() {
        BridgeFixture f;
        QCOMPARE(runTask(f.identity->deviceID()), f.host.deviceId);
        QCOMPARE(f.store->getString(pref::kDeviceId), std::optional<std::string>(f.host.deviceId));
        QCOMPARE(f.host.methods(), std::vector<std::string>{"DEVICEID"});
        // A host without the method is a failure, not an identifier.
        BridgeFixture g;
        g.host.answers["DEVICEID"] = [](auto&, viewhost::MethodResult& r) { r.notImplemented(); };
        QVERIFY_THROWS_EXCEPTION(viewhost::MethodNotImplemented, runTask(g.identity->deviceID()));
        QVERIFY(!g.store->getString(pref::kDeviceId).has_value());
    }
};

// Runs the tests under a QCoreApplication: an event loop for the channel, but no display needed.
QTEST_GUILESS_MAIN(TestVpnManager)
#include "tst_vpn_manager.moc"

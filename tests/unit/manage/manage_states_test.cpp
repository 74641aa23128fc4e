// The account screens' states over the shared fixture: what each shows for a stored document,
// where its controls lead, and the flows that need no service.

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "account/manage/contact_state.h"
#include "account/manage/edit_account_state.h"
#include "account/manage/manage_screens.h"
#include "account/manage/menu_state.h"
#include "account/manage/package_state.h"
#include "account/manage/profile_state.h"
#include "account/manage/web_view_state.h"
#include "app_fixture.h"
#include "coro_wait.h"
#include "shell/client_identity.h"
#include "shell/config_document.h"
#include "shell/preference_store.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"
#include "test_tls.h"

using Json = nlohmann::ordered_json;

namespace {

// Describes a free, unverified account with no time left, while payments are on. Tests copy the
// document, change a few fields and store it again, so a new default here shifts the expectations
// of many tests at once. Numbers are mostly kept as strings, but DID is a real number, so the
// screens must cope with both.
Json baseDocument() {
    Json doc;
    doc["USER"] = {{"STATUS", "ACTIVE"}, {"VIP", "FALSE"},
                   {"EXPIRE_D", "0"},    {"EXPIRE_H", "0"},
                   {"TEST_TIME", "0"},   {"NAME", "Ada Lovelace"},
                   {"USERNAME", "ada"},  {"E", "ada@example.com"},
                   {"EV", "FALSE"},      {"DID", 12345},
                   {"ICN", "I"},         {"TRAFFIC_USAGE", "0"},
                   {"TRAFFIC_LIMIT", ""}};
    // VERSION "0" keeps the update notice off until a test raises it. The blank WHATSAPP and
    // INSTAGRAM entries leave the contact screen with two tiles, telegram and email.
    doc["MAIN_CONFIG"] = {{"UPDATEWAIT", "5"},
                          {"PAYMENT", "ACTIVE"},
                          {"URL", "https://tovren.example/web/"},
                          {"VERSION", "0"},
                          {"U_GOOGLE_PLAY", ""},
                          {"U_APPSTORE", ""},
                          {"U_WINDOWS", "https://tovren.example/web/download/windows"},
                          {"FOOT_TEXT", "Footer line"},
                          {"WHATSAPP", ""},
                          {"TELEGRAM", "tovren_support"},
                          {"INSTAGRAM", ""},
                          {"EMAIL", "help@tovren.example"}};
    doc["SERVERS"] = Json::array();
    // The three packages differ in shape on purpose: an integer price with all fields, a decimal
    // price held as a string with no unit or description, and a small price with an empty unit.
    // The package test reads the tiles by position, so the order matters.
    doc["PACKAGES"] = Json::array({{{"id", "1"},
                                    {"name", "Month"},
                                    {"description", "30 days"},
                                    {"price", 25000000},
                                    {"punit", "Toman"}},
                                   {{"id", "2"}, {"name", "Year"}, {"price", "12000.50"}},
                                   {{"id", "3"}, {"name", "Week"}, {"price", 500}, {"punit", ""}}});
    return doc;
}

// The app's own version with one more build: the newest version on offer.
std::string newerVersion() {
    // Dropping the dots turns the version into one integer: a version text of 1.2.3 would become
    // 123 and the result "124". The text must hold nothing but digits and dots at its start, since
    // stoll throws when it finds no leading number and ignores what follows the digits.
    std::string digits = ClientIdentity::versionText();
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    return std::to_string(std::stoll(digits) + 1);
}

// A desktop whose opener raises an error for application links (no handler for the scheme).
class ThrowingPlatform final : public UiPlatform {
public:
    // Addresses in the order they were tried, including those whose opening then threw.
    QStringList opened;
    QCoro::Task<bool> hasNetwork() override { co_return true; }
    QStringList activeInterfaceNames() override { return {}; }
    QCoro::Task<bool> openUrl(QString url) override {
        // The address is recorded before the throw, so a test can see the failed attempt as well
        // as the web address that followed it. The prefix "http" matches https addresses too.
        opened.append(url);
        if (!url.startsWith(QLatin1String("http")))
            throw std::runtime_error("no handler");
        co_return true;
    }
    void copyText(const QString&) override {}
    QCoro::Task<void> hideWindow() override { co_return; }
    bool windowActive() override { return true; }
};

// Adds the manage screens, a controllable refresh and a stored document to the shared fixture. The
// refresh callback captures this object, so a fixture must stay where it was built and outlive any
// state that may still ask for a refresh.
struct Fixture : AppFixture {
    // The force flag of each refresh asked for, in call order. An empty vector therefore proves
    // that no refresh was started.
    std::vector<bool> refreshForces;
    // Run by the fake refresh before it answers (a new document, for example).
    std::function<void()> onRefresh;

    Fixture() {
        // The screens are registered and the document is stored before a test body runs, so a
        // state opened on the first line of a test already finds a complete account to read.
        registerManageScreens(context());
        // Stand-ins for other areas' screens, so that navigation to them shows.
        for (const char* name : {"Home", "Location"})
            navigator.registerScreen(name, QUrl("qrc:/none.qml"),
                                     [](const QVariantMap&) { return new QObject; });
        setDocument(baseDocument());
    }

    ManageContext context() {
        // The fake must be in place before services() gathers the members into the bundle, because
        // the bundle carries the refresh callback to the states. Calling context() again installs
        // an equivalent callback, so a test may build a second context.
        refresh = [this](QPointer<QObject> screen, bool force) {
            return fakeRefresh(screen, force);
        };
        return ManageContext{services()};
    }
    QCoro::Task<bool> fakeRefresh(QPointer<QObject>, bool force) {
        // The flag is noted before the first suspension, so a test can see that a refresh was
        // requested even while its answer is still outstanding.
        refreshForces.push_back(force);
        co_await delayFor(1);  // a refresh always answers later
        // The hook runs before the answer is given, so a document it stores is already there when
        // the waiting state resumes and reads it.
        if (onRefresh)
            onRefresh();
        co_return true;
    }
    // Replaces the whole stored document. A menu that is already open keeps its old values until
    // getConfigs() or a refresh makes it read again.
    void setDocument(const Json& doc) { configdoc::write(*store, doc.dump()); }

    template <typename State>
    State* open(const char* name, const QVariantMap& arguments = {}) {
        // A null result means either that the navigator refused the screen or that the state on
        // top is not of the type asked for. The state belongs to the navigation stack, so the
        // pointer must not be used after its screen has been popped.
        if (!navigator.openOnTop(QString::fromLatin1(name), arguments))
            return nullptr;
        return qobject_cast<State*>(navigator.currentState());
    }
    // Expected texts come from the same localization the screens use, so comparisons follow the
    // language in force at the time of the call.
    QString tr(const char* key) { return localization.translate(QString::fromLatin1(key)); }
};

}  // namespace

// Every test slot builds its own Fixture, so no stored document, navigation stack or recorded call
// passes from one test to another. Slots ending in _data supply the rows for the slot of the same
// name, which runs once per row.
class ManageStatesTest : public QObject {
    Q_OBJECT

private slots:
    // ---- Menu -----------------------------------------------------------------------------

    void menuEntriesFollowTheAccount_data() {
        // Column names must match the QFETCH variables and the names given to QTEST, as Qt Test
        // looks them up by text at run time.
        QTest::addColumn<QString>("vip");
        QTest::addColumn<QString>("payment");
        QTest::addColumn<QString>("icn");
        QTest::addColumn<QString>("expire");
        QTest::addColumn<bool>("buyPremium");
        QTest::addColumn<bool>("otherPlatforms");
        // With payments off, BuyPremium is still offered when ICN is "N". The next row changes
        // just ICN to "I" and loses the entry, which shows that the payment switch matters for "I"
        // accounts.
        QTest::newRow("free, payments off, N") << "FALSE"
                                               << "INACTIVE"
                                               << "N"
                                               << "0" << true << false;
        QTest::newRow("free, payments off, I") << "FALSE"
                                               << "INACTIVE"
                                               << "I"
                                               << "0" << false << true;
        QTest::newRow("free, payments on, I") << "FALSE"
                                              << "ACTIVE"
                                              << "I"
                                              << "0" << true << true;
        // A subscriber gets no BuyPremium although payments are on. OtherPlatforms is missing
        // because of ICN "N", as in the first row, not because of the subscription.
        QTest::newRow("subscriber") << "TRUE"
                                    << "ACTIVE"
                                    << "N"
                                    << "30" << false << false;
        // Differs from the "payments on, I" row just in the expiry, so a pending payment alone is
        // what removes BuyPremium and stops a second purchase from being started.
        QTest::newRow("payment pending") << "FALSE"
                                         << "ACTIVE"
                                         << "I"
                                         << "PENDING" << false << true;
    }
    void menuEntriesFollowTheAccount() {
        QFETCH(QString, vip);
        QFETCH(QString, payment);
        QFETCH(QString, icn);
        QFETCH(QString, expire);
        Fixture f;
        Json doc = baseDocument();
        doc["USER"]["VIP"] = vip.toStdString();
        doc["USER"]["ICN"] = icn.toStdString();
        // One column fills both days and hours, so "PENDING" reaches the menu in both fields, as
        // it does in the profile's pending row.
        doc["USER"]["EXPIRE_D"] = expire.toStdString();
        doc["USER"]["EXPIRE_H"] = expire.toStdString();
        doc["MAIN_CONFIG"]["PAYMENT"] = payment.toStdString();
        f.setDocument(doc);
        MenuState* menu = f.open<MenuState>("Menu");
        QVERIFY(menu);
        const QStringList keys = menu->entryKeys();
        // QTEST compares with the value of the named column in the current row, which is why these
        // two expectations are not fetched above.
        QTEST(keys.contains("BuyPremium"), "buyPremium");
        QTEST(keys.contains("OtherPlatforms"), "otherPlatforms");
        // These entries must be there in every row, whatever the subscription, payment or ICN
        // values. The key goes in as the failure message so that a missing entry is named.
        for (const char* always :
             {"ManageAccount", "Contactus", "Profile", "Location", "EditAccount", "Terms",
              "PrivacyPolicy", "DeleteAccount", "Exit"})
            QVERIFY2(keys.contains(always), always);
        QCOMPARE(keys.last(), QStringLiteral("Exit"));
    }

    void menuNoticesAndSummary() {
        Fixture f;
        Json doc = baseDocument();
        // One build above the running program is the smallest step that must raise the update
        // notice.
        doc["MAIN_CONFIG"]["VERSION"] = newerVersion();
        f.setDocument(doc);
        MenuState* menu = f.open<MenuState>("Menu");
        QCOMPARE(menu->name(), QStringLiteral("Ada Lovelace"));
        QCOMPARE(menu->accountId(), QStringLiteral("12345"));  // a number, shown as its digits
        QCOMPARE(menu->appVersion(), QString::fromStdString(ClientIdentity::versionText()));
        QCOMPARE(menu->footerText(), QStringLiteral("Footer line"));
        QVERIFY(menu->updateAvailable());
        QVERIFY(menu->emailUnverified());

        // The same version as the running program is not an update, so equality must turn the
        // notice off. The address is marked as verified in the same step, and getConfigs() makes
        // the open menu read both changes.
        doc["MAIN_CONFIG"]["VERSION"] = ClientIdentity::versionText();
        doc["USER"]["EV"] = "TRUE";
        f.setDocument(doc);
        menu->getConfigs();
        QVERIFY(!menu->updateAvailable());
        QVERIFY(!menu->emailUnverified());

        // An account without an address has nothing to verify, so the notice stays off even though
        // EV is "FALSE".
        doc["USER"]["EV"] = "FALSE";
        doc["USER"]["E"] = "";
        f.setDocument(doc);
        menu->getConfigs();
        QVERIFY(!menu->emailUnverified());
    }

    // A document the menu cannot read leaves it with its start values.
    void menuKeepsStartValuesForAnIncompleteDocument_data() {
        // Each row damages one MAIN_CONFIG entry and leaves USER complete, so blank account values
        // can come just from the whole reading being given up.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");  // "-" removes the key
        QTest::newRow("no footer") << "FOOT_TEXT"
                                   << "-";
        QTest::newRow("no Windows address") << "U_WINDOWS"
                                            << "-";
        QTest::newRow("version not a number") << "VERSION"
                                              << "1.2.beta";
        QTest::newRow("empty version") << "VERSION"
                                       << "";
    }
    void menuKeepsStartValuesForAnIncompleteDocument() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        Fixture f;
        Json doc = baseDocument();
        // A missing key and an unusable value are separate cases: erase() takes the key out, while
        // the assignment keeps it with text that cannot serve as a version.
        if (value == QLatin1String("-"))
            doc["MAIN_CONFIG"].erase(key.toStdString());
        else
            doc["MAIN_CONFIG"][key.toStdString()] = value.toStdString();
        f.setDocument(doc);
        MenuState* menu = f.open<MenuState>("Menu");
        // Name and id are intact in the document yet stay empty, so the menu takes over all values
        // or none. The unverified notice is off for the same reason, although the stored address
        // is unverified.
        QCOMPARE(menu->name(), QString());
        QCOMPARE(menu->accountId(), QString());
        QVERIFY(!menu->emailUnverified());
        QVERIFY(!menu->updateAvailable());
    }

    void menuEntriesOpenTheirScreensAndPages() {
        Fixture f;
        MenuState* menu = f.open<MenuState>("Menu");
        const QStringList screens = {"Contactus", "Profile", "Location", "EditAccount",
                                     "BuyPremium"};
        // Runs parallel to the list of entry keys, as two entries lead to screens of another name:
        // Contactus to Contact and BuyPremium to Package.
        const QStringList expected = {"Contact", "Profile", "Location", "EditAccount", "Package"};
        for (int i = 0; i < screens.size(); ++i) {
            menu->activate(screens[i]);
            QCOMPARE(f.navigator.current(), expected[i]);
            QCOMPARE(f.navigator.currentState()->property("pageKey").toString(), QString());
            f.navigator.pop();
        }

        // The account's pages open inside the window, never in the system browser; without a
        // token the other platforms' page stays shut.
        const QStringList pages = {"OtherPlatforms", "ManageAccount", "Terms", "PrivacyPolicy",
                                   "OtherPlatforms"};
        // An empty address marks a page that must stay shut. OtherPlatforms is listed twice for
        // this: at index 0 without a token, and at index 4, where the token has just been stored
        // and the page opens.
        const QStringList addresses = {
            "", "https://tovren.example/web/profile", "https://tovren.example/web/index/terms",
            "https://tovren.example/web/index/privacy", "https://tovren.example/web/"};
        for (int i = 0; i < pages.size(); ++i) {
            // The token is stored just before the last entry, which also shows that ManageAccount,
            // Terms and PrivacyPolicy open without one.
            if (i == pages.size() - 1)
                f.store->setProtected(pref::kToken, "tok");
            menu->activate(pages[i]);
            if (addresses[i].isEmpty()) {
                QCOMPARE(f.navigator.current(), QStringLiteral("Menu"));
                continue;
            }
            QCOMPARE(f.navigator.current(), QStringLiteral("WebView"));
            auto* page = qobject_cast<WebViewState*>(f.navigator.currentState());
            QCOMPARE(page->address(), addresses[i]);
            QCOMPARE(page->pageName(), f.tr(qPrintable(pages[i])));
            QVERIFY(!page->failed());
            page->close();  // back to the menu
            QCOMPARE(f.navigator.current(), QStringLiteral("Menu"));
        }
        // An opening started in the background would not have been recorded yet, so the event loop
        // gets some time before the list is checked for being empty.
        QTest::qWait(20);
        QVERIFY(f.platform.opened.isEmpty());
    }

    // The page the menu opens carries the account cookies for the service's web origin.
    void webPageCarriesTheAccountCookies() {
        Fixture f;
        f.store->setProtected(pref::kToken, "tok-9");
        MenuState* menu = f.open<MenuState>("Menu");
        menu->activate("ManageAccount");
        auto* page = qobject_cast<WebViewState*>(f.navigator.currentState());
        QVERIFY(page);
        // The page opens before its cookies are made, so the test waits for ready() before it
        // looks at them.
        QVERIFY(spinUntil([&] { return page->ready(); }));
        // The origin is scheme and host without the /web/ path of the stored URL.
        QCOMPARE(page->webOrigin(), QUrl("https://tovren.example"));
        QStringList cookies;
        for (const QVariant& c : page->cookies())
            cookies << c.toMap().value("name").toString() + "=" +
                           c.toMap().value("value").toString();
        // The list comparison fixes the order as well as the values. The DID cookie holds
        // TEST-DEVICE-0001 here, not the 12345 that the document stores under the same name.
        QCOMPARE(cookies, QStringList({"AppType=WINDOWS", "LANG=EN", "TOKEN=tok-9",
                                       "DID=TEST-DEVICE-0001"}));
        // Any path on the service's origin may be visited, here one other than the page that was
        // opened. The same kind of path on another host is refused.
        QVERIFY(page->allowed(QUrl("https://tovren.example/web/index/terms")));
        QVERIFY(!page->allowed(QUrl("https://elsewhere.example/web/profile")));
    }

    // A page off the service's web origin is not shown at all; without the browser plugin a page
    // goes to the system browser, unless its address carries the session token.
    void webPageOriginAndMissingBrowser() {
        Fixture f;
        // The slash and the plus sign matter: percent-encoded the token reads t%2Fk%2B1, so a
        // search for the raw text alone would miss it in an address.
        f.store->setProtected(pref::kToken, "t/k+1");
        auto* off = f.open<WebViewState>(
            "WebView", {{"pageName", "X"}, {"address", "https://elsewhere.example/web/profile"}});
        QVERIFY(off->failed());
        // Cookies are made in the background, so checking at once would pass even if they were on
        // their way. The wait makes the negative check mean something.
        QTest::qWait(20);
        QVERIFY(!off->ready());  // no cookies made for it
        f.navigator.pop();

        auto* terms = f.open<WebViewState>(
            "WebView", {{"pageName", "T"}, {"address", "https://tovren.example/web/index/terms"}});
        // Stands for the browser plugin not being there. This address holds no token, so it may be
        // handed to the system browser.
        terms->browserMissing();
        QVERIFY(spinUntil([&] { return f.platform.opened.size() == 1; }));
        QCOMPARE(f.platform.opened.front(),
                 QStringLiteral("https://tovren.example/web/index/terms"));
        f.navigator.pop();

        // The token appears once encoded in the path and once raw in a query. Both forms have to
        // be recognised, or the session token would leave the program for the system browser.
        for (const char* address : {"https://tovren.example/web/index/deleteaccount/t%2Fk%2B1",
                                    "https://tovren.example/web/x?token=t/k+1"}) {
            auto* secret =
                f.open<WebViewState>("WebView", {{"pageName", "D"}, {"address", address}});
            secret->browserMissing();
            QVERIFY2(secret->failed(), address);
            f.navigator.pop();
        }
        QTest::qWait(20);
        // The count is still the 1 from the terms page, so neither address with the token was
        // handed on, even after a delay.
        QCOMPARE(f.platform.opened.size(), 1);
    }

    void menuChevronAndBackLeadHome() {
        Fixture f;
        // Puts a home screen at the bottom of the stack, so that the later checks can tell the
        // original one from a fresh one.
        f.navigator.replaceAll("Home");
        MenuState* menu = f.open<MenuState>("Menu");
        menu->openHome();
        QCOMPARE(f.navigator.stack(), QStringList({"Home", "Menu", "Home"}));
        // Popping leaves Home and Menu. The back request then does not uncover the old home screen
        // but puts a new one in the menu's place, which gives Home, Home.
        f.navigator.pop();
        QVERIFY(f.navigator.requestBack());  // the menu's own back
        QCOMPARE(f.navigator.stack(), QStringList({"Home", "Home"}));
    }

    void menuCopiesTheAccountId() {
        Fixture f;
        MenuState* menu = f.open<MenuState>("Menu");
        menu->copyId();
        QCOMPARE(f.platform.copied, QStringList({"12345"}));
        QCOMPARE(menu->notice(), f.tr("Copied"));
        // The notice clears itself after a while without any further call, so the test waits for
        // it to become empty.
        QVERIFY(spinUntil([&] { return menu->notice().isEmpty(); }));
    }

    void menuLanguageSwitchesStoresAndRefreshes() {
        Fixture f;
        MenuState* menu = f.open<MenuState>("Menu");
        // The English text is kept before the switch, so the test can show that the loaded texts
        // really changed and not just the locale name.
        const QString englishMenu = f.localization.texts()->value("Menu").toString();
        // The new name can reach the menu just through the refresh, so seeing it proves that the
        // menu read the document again after the answer.
        f.onRefresh = [&f] {
            Json doc = baseDocument();
            doc["USER"]["NAME"] = "Ada (refreshed)";
            f.setDocument(doc);
        };
        menu->changeLanguage("fa");
        // The switch is at once; the refresh waits half a second.
        QCOMPARE(f.language.locale(), QStringLiteral("fa"));
        QVERIFY(f.localization.texts()->value("Menu").toString() != englishMenu);
        QCOMPARE(f.store->getString(pref::kSelectedLang).value_or(""), std::string("fa"));
        // No refresh has been asked for yet. Together with the recorded delay of 500 below, this
        // shows that the wait comes before the request and not after it.
        QVERIFY(f.refreshForces.empty());
        QVERIFY(spinUntil([&] { return menu->name() == QLatin1String("Ada (refreshed)"); }));
        // A language change must force the refresh, so the one recorded flag is true. The package
        // screen, by contrast, asks with false.
        QCOMPARE(f.refreshForces, std::vector<bool>({true}));
        QCOMPARE(f.delays.front(), 500);
    }

    void menuLanguageRefreshSkippedWhenTheMenuIsGone() {
        Fixture f;
        f.navigator.replaceAll("Home");
        MenuState* menu = f.open<MenuState>("Menu");
        // A QPointer turns null when its object is destroyed, so the test can detect the menu's
        // end without touching a dangling pointer.
        QPointer<MenuState> guard(menu);
        menu->changeLanguage("tr");
        // The menu is removed while its delay is still running. The pending work must notice this
        // when it resumes and give up without using the destroyed state.
        f.navigator.pop();
        QVERIFY(spinUntil([&] { return !guard; }));
        QTest::qWait(20);
        QVERIFY(f.refreshForces.empty());
        // Just the refresh is dropped. The language itself was switched before the wait and stays
        // switched.
        QCOMPARE(f.language.locale(), QStringLiteral("tr"));
    }

    void menuDeleteAccountOpensTheDeletionPage() {
        Fixture f;
        // Contains three characters that have a meaning in addresses. Left as they are, the slash
        // would split the path, so the expected address holds %2F, %2B and %3D in their place.
        f.store->setProtected(pref::kToken, "tok/1+2=");
        MenuState* menu = f.open<MenuState>("Menu");
        menu->activate("DeleteAccount");
        QCOMPARE(f.navigator.current(), QStringLiteral("WebView"));
        auto* page = qobject_cast<WebViewState*>(f.navigator.currentState());
        QVERIFY(page);
        QCOMPARE(page->fromPage(), QStringLiteral("Menu"));
        QCOMPARE(page->pageName(), f.tr("DeleteAccount"));
        QCOMPARE(page->address(),
                 QStringLiteral("https://tovren.example/web/index/deleteaccount/tok%2F1%2B2%3D"));
        // The overlay is up from the moment the page opens, before any load event, and it has to
        // stay up through start and progress until the loading finishes.
        QVERIFY(f.busy.isVisible());
        page->loadStarted();
        page->loadProgress(40);
        QVERIFY(f.busy.isVisible());
        page->loadFinished(false);  // a failed page closes the overlay too
        QVERIFY(!f.busy.isVisible());
        QVERIFY(page->failed());
        page->loadFinished(true);  // only once: nobody else's overlay is closed
        // Plays the part of another owner's overlay. The page has already released its own, so one
        // more finish signal must leave this one visible.
        f.busy.show();
        page->loadFinished(true);
        QVERIFY(f.busy.isVisible());
        f.busy.hide();

        // Unlike the back request, which returns to the existing menu, the close button stacks a
        // new menu above the page when fromPage is "Menu".
        page->close();  // from the menu: a new menu on top
        QCOMPARE(f.navigator.stack(), QStringList({"Menu", "WebView", "Menu"}));
    }

    void webPageClosedBeforeLoadingReleasesTheOverlay() {
        Fixture f;
        f.store->setProtected(pref::kToken, "t");
        MenuState* menu = f.open<MenuState>("Menu");
        menu->activate("DeleteAccount");
        QVERIFY(f.busy.isVisible());
        // The page goes away without ever reporting a finished load, so closing it has to release
        // the overlay itself, or the menu would stay covered. The release may come a little later,
        // hence the wait.
        QVERIFY(f.navigator.requestBack());
        QVERIFY(spinUntil([&] { return !f.busy.isVisible(); }));
        QCOMPARE(f.navigator.current(), QStringLiteral("Menu"));

        // From anywhere else the close button just closes.
        auto* page = f.open<WebViewState>("WebView",
                                          {{"fromPage", "Signup"},
                                           {"pageName", "Terms"},
                                           {"address", "https://tovren.example/web/index/terms"}});
        page->close();
        QCOMPARE(f.navigator.current(), QStringLiteral("Menu"));
    }

    // The embedded browser takes a certificate of an unknown authority only from the authority
    // the program was told to trust, and only for the host it names.
    void webPageTrustsOnlyTheGivenAuthority() {
        // Two independent sets, each with its own authority and certificate, so that a certificate
        // can be checked against an authority that did not issue it.
        TestTls tls;
        TestTls other;
        QVERIFY(tls.ok() && other.ok());
        // The chain holds the server's certificate without its authority, so the issuer has to be
        // found in the list passed as the third argument.
        const QList<QSslCertificate> chain = {tls.certificate()};
        QVERIFY(WebViewState::trustedByExtraAuthority(chain, "127.0.0.1", {tls.ca()}));
        // The matching authority comes second, so one that does not fit must not end the search.
        QVERIFY(WebViewState::trustedByExtraAuthority(chain, "127.0.0.1", {other.ca(), tls.ca()}));
        // The authority is right but the host is not one the certificate names. Trusting the
        // issuer must not make its certificates valid for other hosts.
        QVERIFY(!WebViewState::trustedByExtraAuthority(chain, "127.0.0.2", {tls.ca()}));
        QVERIFY(!WebViewState::trustedByExtraAuthority(chain, "127.0.0.1", {other.ca()}));
        // With no extra authority given, nothing may be accepted this way.
        QVERIFY(!WebViewState::trustedByExtraAuthority(chain, "127.0.0.1", {}));
        QVERIFY(
            !WebViewState::trustedByExtraAuthority({other.certificate()}, "127.0.0.1", {tls.ca()}));
    }

    void exitWhileConnectedStopsAndEmptiesTheStore() {
        Fixture f;
        // Makes the host report a running connection, which is what decides whether confirming the
        // exit also has to stop it.
        f.host.running = true;
        f.store->setProtected(pref::kToken, "tok");
        f.store->setString(pref::kSelectedLang, "en");
        f.store->setString(pref::kConnectedServerId, "2");
        MenuState* menu = f.open<MenuState>("Menu");
        menu->activate("Exit");
        QVERIFY(menu->exitDialogOpen());
        menu->confirmExit();
        // The exit code is an optional, so the test can tell "not ended yet" from an exit with
        // code 0.
        QVERIFY(spinUntil([&] { return f.exitCode.has_value(); }));
        QCOMPARE(*f.exitCode, 0);
        // (Stopping also asks for the working folder to delete the core's configuration.)
        std::vector<std::string> methods = f.host.methods();
        // The request for the folder may come at any point of the stopping, so it is taken out
        // before the order of the remaining calls is compared.
        std::erase(methods, "CacheDir");
        QCOMPARE(methods, std::vector<std::string>({"Splash", "IsRunning", "Stop"}));
        // The last delay asked for before the end is 700, so no other wait follows it.
        QCOMPARE(f.delays.back(), 700);
        QVERIFY(menu->exitDialogOpen());  // stays up until the end
        // The next start finds nothing at all.
        PreferenceStore next(f.dir.path());
        for (const char* key : {pref::kConfig, pref::kToken, pref::kSelectedLang, pref::kUrl,
                                pref::kDeviceId, pref::kConnectedServerId})
            QVERIFY2(!next.contains(key), key);
    }

    void exitWhenNotConnectedDoesNotStop() {
        Fixture f;
        MenuState* menu = f.open<MenuState>("Menu");
        menu->activate("Exit");
        menu->cancelExit();
        QVERIFY(!menu->exitDialogOpen());
        // Opening and cancelling the question must not contact the host at all. The calls start
        // once the exit is confirmed.
        QVERIFY(f.host.calls.empty());
        menu->activate("Exit");
        menu->willPop();  // the back request closes the question, not the menu
        QVERIFY(!menu->exitDialogOpen());
        QCOMPARE(f.navigator.current(), QStringLiteral("Menu"));
        menu->activate("Exit");
        menu->confirmExit();
        QVERIFY(spinUntil([&] { return f.exitCode.has_value(); }));
        // The host is still asked whether it runs, but as it does not, the Stop seen in the
        // connected case is missing.
        QCOMPARE(f.host.methods(), std::vector<std::string>({"Splash", "IsRunning"}));
    }

    // ---- Account form ---------------------------------------------------------------------

    void accountFormPrefillsAnUnverifiedAddress() {
        Fixture f;
        auto* form = f.open<EditAccountState>("EditAccount");
        QCOMPARE(form->userName(), QStringLiteral("ada"));
        QVERIFY(!form->emailVerified());
        // The field is read through the property system by name, the way the screen's markup
        // reaches it, so renaming the property breaks this check at run time and not at compile
        // time.
        QCOMPARE(form->property("emailField").toString(), QStringLiteral("ada@example.com"));

        Json doc = baseDocument();
        doc["USER"]["EV"] = "TRUE";
        f.setDocument(doc);
        // A second form is opened above the first, as the fields are filled when a form opens. A
        // verified address is left out of the field, so it reads as empty.
        auto* verified = f.open<EditAccountState>("EditAccount");
        QVERIFY(verified->emailVerified());
        QCOMPARE(verified->property("emailField").toString(), QString());
    }

    void accountFormChecksBeforeSending() {
        Fixture f;
        f.navigator.replaceAll("Home");
        auto* form = f.open<EditAccountState>("EditAccount");
        // With all fields empty there is nothing to change, which calls for a dialog about the
        // whole form and not for errors at single fields.
        form->setFields("", "", "");
        form->submit();
        QVERIFY(f.dialogs.isOpen());
        QCOMPARE(f.dialogs.message(), f.tr("EditAccountMainErr"));
        QCOMPARE(f.dialogs.icon(), QStringLiteral("error_outline"));
        QVERIFY(f.dialogs.blocksBack());
        // back() answers true because it handled the request, even though the dialog stays.
        // Without that answer the request could go on to the screen below.
        QVERIFY(f.dialogs.back());  // the back action leaves it open
        QVERIFY(f.dialogs.isOpen());
        f.dialogs.tapBarrier();  // the barrier closes it
        QVERIFY(!f.dialogs.isOpen());

        // Breaks all three rules at once: "bad" is no address, "12345" is too short and "1234"
        // does not repeat it. Each field must show its own error, so the checks may not stop at
        // the first one.
        form->setFields("bad", "12345", "1234");
        form->submit();
        QCOMPARE(form->emailError(), QStringLiteral("EmailOPErr"));
        QCOMPARE(form->passwordError(), QStringLiteral("PasswordLengthError"));
        QCOMPARE(form->repeatError(), QStringLiteral("RePasswordError"));
        QVERIFY(!f.dialogs.isOpen());
        QVERIFY(!f.busy.isVisible());

        // Submitting again must also clear the errors of the earlier attempt, or the form would
        // show a stale message under an empty field.
        form->setFields("", "", "");
        form->submit();
        QCOMPARE(form->emailError(), QString());
        QVERIFY(f.dialogs.isOpen());
        f.dialogs.pressButton();
        form->close();
        QCOMPARE(f.navigator.stack(), QStringList({"Home"}));
    }

    void accountChangeWithoutServiceShowsMainError() {
        Fixture f;  // no main URL stored: the request cannot go out
        auto* form = f.open<EditAccountState>("EditAccount");
        // Just the password is changed, with an equal repeat, so the form's own checks pass and
        // the attempt gets as far as the request.
        form->setFields("", "secret1", "secret1");
        // The value 42 is a marker. It is compared at the end to show that a failed request leaves
        // the stored resend time alone, so the user is not made to wait for a mail that was never
        // sent.
        f.store->setInt(pref::kWaitEmailResend, 42);
        testing_support::waitFor(form->editAccountButton());
        QVERIFY(!f.busy.isVisible());
        QCOMPARE(f.dialogs.message(), f.tr("MainError"));
        QCOMPARE(f.dialogs.icon(), QStringLiteral("error_outline"));
        // Unlike the form's own check, this dialog cannot be closed by a tap beside it, so the
        // test uses its button.
        QVERIFY(!f.dialogs.barrierDismissible());
        f.dialogs.pressButton();
        QCOMPARE(f.navigator.current(), QStringLiteral("EditAccount"));
        QVERIFY(f.refreshForces.empty());
        QCOMPARE(f.store->getInt(pref::kWaitEmailResend).value_or(-1), 42);
    }

    void verificationInsideTheWaitSendsNothing() {
        Fixture f;
        MenuState* menu = f.open<MenuState>("Menu");
        // Stores a last sending time four minutes ago in milliseconds: 4 * 60000 = 240000, which
        // is less than the 300000 of the five-minute wait.
        f.store->setInt(pref::kWaitEmailResend, f.now - 4 * 60000);
        testing_support::waitFor(menu->sendEmailVerifyLink());
        QCOMPARE(f.dialogs.message(), f.tr("WaitFiveMinEL"));
        QVERIFY(f.dialogs.blocksBack());
        QVERIFY(!f.host.count("DEVICEID"));  // no request was framed
        QVERIFY(f.identity);
        f.dialogs.pressButton();
        // Pressing the button lets the waiting flow go on, and it then asks for a delay of 500.
        // The flow had already answered its caller before the dialog was closed.
        QVERIFY(spinUntil([&] { return !f.delays.empty() && f.delays.back() == 500; }));
    }

    // ---- Profile --------------------------------------------------------------------------

    void profileTexts_data() {
        QTest::addColumn<QString>("vip");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("hours");
        QTest::addColumn<QString>("usage");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<bool>("cardShown");
        QTest::addColumn<QString>("subscription");  // with {Day} {Hour} {Pending} placeholders
        QTest::addColumn<QString>("traffic");       // with {From} {Unlimited}
        // 1LL << 30 is 1073741824 bytes, shown as 1GB, and ten times that is shown as 10GB. The LL
        // suffix is needed because 10 << 30 does not fit in a 32-bit int.
        QTest::newRow("subscriber") << "TRUE"
                                    << "30"
                                    << "5" << QString::number(1LL << 30)
                                    << QString::number(10LL << 30) << true << "30 {Day} & 5 {Hour}"
                                    << "1GB {From} 10GB";
        // "PENDING" in place of the numbers replaces the whole day and hour text, and the card is
        // shown although the account is no subscriber. An empty limit reads as unlimited.
        QTest::newRow("pending non-subscriber") << "FALSE"
                                                << "PENDING"
                                                << "PENDING"
                                                << "0"
                                                << "" << true << "{Pending}"
                                                << "0B {From} {Unlimited}";
        // Zero days and zero hours give "0 {Day} & 1 {Hour}", so the hours do not show as 0 here.
        // The limit of 100 is ignored for a non-subscriber and the traffic reads as unlimited. The
        // card is hidden, yet its text is still worked out.
        QTest::newRow("non-subscriber") << "FALSE"
                                        << "0"
                                        << "0"
                                        << "0"
                                        << "100" << false << "0 {Day} & 1 {Hour}"
                                        << "0B {From} {Unlimited}";
    }
    void profileTexts() {
        QFETCH(QString, vip);
        QFETCH(QString, days);
        QFETCH(QString, hours);
        QFETCH(QString, usage);
        QFETCH(QString, limit);
        QFETCH(QString, subscription);
        QFETCH(QString, traffic);
        Fixture f;
        Json doc = baseDocument();
        doc["USER"]["VIP"] = vip.toStdString();
        doc["USER"]["EXPIRE_D"] = days.toStdString();
        doc["USER"]["EXPIRE_H"] = hours.toStdString();
        doc["USER"]["TRAFFIC_USAGE"] = usage.toStdString();
        doc["USER"]["TRAFFIC_LIMIT"] = limit.toStdString();
        f.setDocument(doc);
        auto* profile = f.open<ProfileState>("Profile");
        // The rows are built before any fixture exists, so they hold placeholders. Here "30 {Day}
        // & 5 {Hour}" gets its words from the localization of this test's own fixture.
        for (const char* key : {"Day", "Hour", "Pending", "From", "Unlimited"}) {
            const QString holder = QStringLiteral("{%1}").arg(QLatin1String(key));
            subscription.replace(holder, f.tr(key));
            traffic.replace(holder, f.tr(key));
        }
        QCOMPARE(profile->name(), QStringLiteral("Ada Lovelace"));
        QCOMPARE(profile->userName(), QStringLiteral("ada"));
        QCOMPARE(profile->accountId(), QStringLiteral("12345"));
        QTEST(profile->subscriptionShown(), "cardShown");
        QCOMPARE(profile->subscription(), subscription);
        QCOMPARE(profile->traffic(), traffic);
    }

    void profileBadTrafficKeepsStartValues() {
        Fixture f;
        Json doc = baseDocument();
        doc["USER"]["TRAFFIC_LIMIT"] = "ten";
        f.setDocument(doc);
        auto* profile = f.open<ProfileState>("Profile");
        // The bad limit has nothing to do with the name, yet the name stays empty too: the
        // profile, like the menu, takes over a document completely or not at all.
        QCOMPARE(profile->name(), QString());
        QCOMPARE(profile->traffic(), QString());
    }

    void profileCopyAndWayBack() {
        Fixture f;
        f.navigator.replaceAll("Home");
        // pageKey tells the profile where it was opened from and so decides how it closes.
        auto* profile = f.open<ProfileState>("Profile", {{"pageKey", "Home"}});
        profile->copyId();
        QCOMPARE(f.platform.copied, QStringList({"12345"}));
        QCOMPARE(profile->notice(), f.tr("Copied"));
        profile->close();  // from the home screen: a fresh home screen
        QCOMPARE(f.navigator.stack(), QStringList({"Home", "Profile", "Home"}));
        f.navigator.pop();
        // After the pop the stack is Home, Profile. Back then replaces the profile with a fresh
        // home screen, so the result is Home, Home and not the single old one.
        QVERIFY(f.navigator.requestBack());
        QCOMPARE(f.navigator.stack(), QStringList({"Home", "Home"}));

        // Without a pageKey, closing just removes the profile and uncovers what lies below, so the
        // stack keeps its length from before the opening.
        auto* fromMenu = f.open<ProfileState>("Profile");
        fromMenu->close();
        QCOMPARE(f.navigator.stack(), QStringList({"Home", "Home"}));
    }

    // ---- Packages -------------------------------------------------------------------------

    void packagesLoadAfterTheRefresh() {
        Fixture f;
        // In the package tests this name means the screen's state, not the preference store of the
        // fixture.
        auto* store = f.open<PackageState>("Package");
        QVERIFY(!store->loaded());
        QCOMPARE(store->icn(), QStringLiteral("N"));  // not shown before the refresh
        QVERIFY(spinUntil([&] { return store->loaded(); }));
        // Opening the packages asks for one refresh without force, unlike the language change.
        QCOMPARE(f.refreshForces, std::vector<bool>({false}));
        QCOMPARE(store->icn(), QStringLiteral("I"));
        const QVariantList tiles = store->packages();
        QCOMPARE(tiles.size(), 3);
        const QVariantMap month = tiles[0].toMap();
        // Thousands are grouped with commas. The string price "12000.50" below keeps its decimals,
        // including the final zero, and 500 needs no comma.
        QCOMPARE(month["price"].toString(), QStringLiteral("25,000,000"));
        QCOMPARE(month["punit"].toString(), QStringLiteral("Toman"));
        QCOMPARE(month["description"].toString(), QStringLiteral("30 days"));
        QCOMPARE(tiles[1].toMap()["price"].toString(), QStringLiteral("12,000.50"));
        // The second package has no unit in the document. The tile must give an empty text and
        // must not cause the package to be dropped.
        QCOMPARE(tiles[1].toMap()["punit"].toString(), QString());
        QCOMPARE(tiles[2].toMap()["price"].toString(), QStringLiteral("500"));
    }

    void continueWithoutAPackage() {
        Fixture f;
        auto* store = f.open<PackageState>("Package");
        QVERIFY(spinUntil([&] { return store->loaded(); }));
        store->continueButton();
        QCOMPARE(f.dialogs.message(), f.tr("SelectErr"));
        QCOMPARE(f.dialogs.buttonText(), f.tr("Confirm"));
        QCOMPARE(f.dialogs.slideMs(), 850);
        // Here back() both handles the request and closes the dialog, in contrast to the account
        // form's dialog, so the next message comes from a new one.
        QVERIFY(f.dialogs.back());  // the back action closes this one
        // No package has the id "0", and choosing it counts as no choice, so the same message
        // appears again.
        store->select("0");
        store->continueButton();
        QCOMPARE(f.dialogs.message(), f.tr("SelectErr"));
        f.dialogs.close();
    }

    void continueOutsideTheServicePaymentsDoesNothing() {
        Fixture f;
        Json doc = baseDocument();
        // ICN is the one field changed. With a valid package selected, it alone must keep the
        // button from starting anything.
        doc["USER"]["ICN"] = "N";
        f.setDocument(doc);
        auto* store = f.open<PackageState>("Package");
        QVERIFY(spinUntil([&] { return store->loaded(); }));
        store->select("2");
        // Counting the changes also catches an overlay that was shown and hidden again, which a
        // single look at its visibility after the wait would miss.
        QSignalSpy busy(&f.busy, &BusyOverlay::visibleChanged);
        store->continueButton();
        QTest::qWait(20);
        QVERIFY(!f.dialogs.isOpen());
        QCOMPARE(busy.count(), 0);
        QVERIFY(f.platform.opened.isEmpty());
        QCOMPARE(store->selectedId(), QStringLiteral("2"));
    }

    void packagesWayBack() {
        Fixture f;
        f.navigator.replaceAll("Home");
        auto* fromHome = f.open<PackageState>("Package", {{"pageKey", "Home"}});
        // The overlay is raised by hand to show that closing the screen takes it down, so it
        // cannot cover the home screen that follows.
        f.busy.show();
        fromHome->close();  // closes the overlay and opens a fresh home screen
        QVERIFY(!f.busy.isVisible());
        QCOMPARE(f.navigator.stack(), QStringList({"Home", "Package", "Home"}));

        f.open<MenuState>("Menu")->activate("BuyPremium");
        // The menu opens the packages without a pageKey, so closing returns to that menu and does
        // not open a home screen.
        auto* fromMenu = qobject_cast<PackageState*>(f.navigator.currentState());
        fromMenu->close();
        QCOMPARE(f.navigator.current(), QStringLiteral("Menu"));
    }

    void emptyStore() {
        Fixture f;
        Json doc = baseDocument();
        doc["PACKAGES"] = Json::array();
        f.setDocument(doc);
        auto* store = f.open<PackageState>("Package");
        // loaded() turns true even without packages, which lets the screen tell an empty offer
        // from one that is still loading.
        QVERIFY(spinUntil([&] { return store->loaded(); }));
        QVERIFY(store->packages().isEmpty());
    }

    // ---- Contact --------------------------------------------------------------------------

    void contactTilesAndTelegram() {
        Fixture f;
        f.navigator.replaceAll("Home");
        auto* contact = f.open<ContactState>("Contact");
        QStringList keys;
        for (const QVariant& tile : contact->tiles())
            keys.append(tile.toMap()["key"].toString());
        // The two blank channels get no tile, and the remaining ones keep this order.
        QCOMPARE(keys, QStringList({"telegram", "email"}));
        contact->open("whatsapp");  // no tile, no link
        contact->open("telegram");
        contact->open("email");
        QVERIFY(spinUntil([&] { return f.platform.opened.size() == 2; }));
        // Two addresses have already arrived. The extra wait gives a wrongly opened third one,
        // such as for whatsapp, time to show up before the exact comparison.
        QTest::qWait(10);
        // The Telegram text carries the account id in brackets, and its space is written as %20.
        // The mail has just a subject.
        QCOMPARE(f.platform.opened,
                 QStringList({"https://t.me/tovren_support?text=Tovren%20(12345)",
                              "mailto:help@tovren.example?subject=Tovren"}));
        contact->close();
        QCOMPARE(f.navigator.stack(), QStringList({"Home"}));
    }

    void contactApplicationLinksFallBackToTheWeb() {
        Fixture f;
        Json doc = baseDocument();
        doc["MAIN_CONFIG"]["WHATSAPP"] = "15550100";
        doc["MAIN_CONFIG"]["INSTAGRAM"] = "tovren";
        f.setDocument(doc);
        // Declared before the context and the state that use it, so it is destroyed after them.
        ThrowingPlatform throwing;
        ConnectionServices s = f.services();
        // Rebuilds the bundle with every service taken over except the platform, which is the
        // throwing one. The values are matched by position, so a change to the order of members in
        // AppServices has to be repeated here.
        ManageContext context{ConnectionServices{
            AppServices{s.store, s.language, s.localization, s.navigator, s.dialogs, s.busy,
                        s.service, s.identity, throwing, s.nowMs, s.delay, s.exitProcess,
                        s.arguments, s.counters, s.refresh},
            s.vpn, s.ping}};
        // Built directly and not opened through the navigator, as the navigator's screens use the
        // fixture's own platform.
        ContactState raising(context);
        QCOMPARE(raising.tiles().size(), 4);
        testing_support::waitFor(raising.openWhatsapp());
        testing_support::waitFor(raising.openInstagram());
        // Each channel is tried with its application link first and with its web address after the
        // error. The exception must stop inside the state, or the second attempt would not be
        // seen.
        QCOMPARE(
            throwing.opened,
            QStringList({"whatsapp://send?phone=15550100&text=Tovren%20(12345)",
                         "https://wa.me/15550100?text=Tovren%20(12345)",
                         "instagram://user?username=tovren", "https://www.instagram.com/tovren/"}));

        // The program's opener reports an address it could not hand on as not opened: the same
        // fallback follows.
        f.platform.openSucceeds = false;
        ContactState refused(f.context());
        testing_support::waitFor(refused.openWhatsapp());
        QCOMPARE(f.platform.opened.size(), 2);
        f.platform.opened.clear();
        f.platform.openSucceeds = true;
        // With a successful opening the application link is enough, and no web address may follow
        // it.
        testing_support::waitFor(refused.openInstagram());
        QCOMPARE(f.platform.opened, QStringList({"instagram://user?username=tovren"}));
    }
};

// Supplies a main() with an application object, which the event loop behind the waits needs. The
// .moc include below is required because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(ManageStatesTest)
#include "manage_states_test.moc"

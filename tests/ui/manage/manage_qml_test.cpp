// The account management screens as QML shows them inside the root view, driven by clicks. With
// TOVREN_SCREENS_DIR set each test also saves a picture of its screen there.

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "account/manage/menu_state.h"
#include "account/manage/package_state.h"
#include "app_fixture.h"
#include "shell/client_identity.h"
#include "shell/config_document.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"
#include "view_rig.h"

using Json = nlohmann::ordered_json;

namespace {

// Builds the stored configuration that the tests below read back from the screens. Its values are
// chosen to switch particular cards, entries and tiles on or off, so changing one here usually
// means changing an expectation further down.
Json document() {
    // The client's version becomes a plain number by dropping its dots: 1.2.3 would turn into 123.
    // The document then announces that number plus one, 124, so it is newer than the running
    // client whatever its version, and the update card appears.
    std::string version = ClientIdentity::versionText();
    version.erase(std::remove(version.begin(), version.end(), '.'), version.end());
    Json doc;
    // The pending expiry marks a payment under way, which hides the premium entry, and EV being
    // FALSE brings up the verify card. DID is a number where the other fields are text, yet it
    // must be shown as "12345". The traffic values are bytes: 1 shifted left by 30 is 1073741824,
    // shown as 1GB.
    doc["USER"] = {{"STATUS", "ACTIVE"},
                   {"VIP", "FALSE"},
                   {"EXPIRE_D", "PENDING"},
                   {"EXPIRE_H", "PENDING"},
                   {"TEST_TIME", "0"},
                   {"NAME", "Ada Lovelace"},
                   {"USERNAME", "ada"},
                   {"E", "ada@example.com"},
                   {"EV", "FALSE"},
                   {"DID", 12345},
                   {"ICN", "I"},
                   {"TRAFFIC_USAGE", std::to_string(1LL << 30)},
                   {"TRAFFIC_LIMIT", std::to_string(10LL << 30)}};
    // The empty INSTAGRAM value is deliberate input: the contact screen must leave out that tile
    // while showing the ones that have a value.
    doc["MAIN_CONFIG"] = {{"UPDATEWAIT", "5"},
                          {"PAYMENT", "ACTIVE"},
                          {"URL", "https://tovren.example/web/"},
                          {"VERSION", std::to_string(std::stoll(version) + 1)},
                          {"U_GOOGLE_PLAY", ""},
                          {"U_APPSTORE", ""},
                          {"U_WINDOWS", "https://tovren.example/web/download/windows"},
                          {"FOOT_TEXT", "Tovren - private and fast"},
                          {"WHATSAPP", "15550100"},
                          {"TELEGRAM", "tovren_support"},
                          {"INSTAGRAM", ""},
                          {"EMAIL", "help@tovren.example"}};
    doc["SERVERS"] = Json::array();
    // Prices come both as a number and as text with decimals, and the third package lacks a
    // description and a currency, so the list has to cope with all of these forms.
    doc["PACKAGES"] = Json::array({{{"id", "1"},
                                    {"name", "One month"},
                                    {"description", "30 days"},
                                    {"price", 25000000},
                                    {"punit", "Toman"}},
                                   {{"id", "2"},
                                    {"name", "One year"},
                                    {"description", "365 days"},
                                    {"price", "12000.50"},
                                    {"punit", "USD"}},
                                   {{"id", "3"}, {"name", "One week"}, {"price", 500}}});
    return doc;
}

}  // namespace

// One application fixture and one view serve all the tests, so language, copied texts and opened
// links carry over from one to the next. A test that changes the language must put it back.
class ManageQmlTest : public QObject {
    Q_OBJECT

    AppFixture m_app{AppFixture::Options{.realDelays = true}};
    // Declared after the fixture because it is built from it; members are also destroyed in
    // reverse order, so the view goes first.
    ViewRig m_rig{m_app};

    QQuickItem* item(const QString& name) { return m_rig.item(name); }
    QQuickItem* onScreen(const QString& name) { return m_rig.onScreen(name); }

private slots:
    void initTestCase() {
        // The document has to be in the store before the view loads and screens are opened on it.
        configdoc::write(*m_app.store, document().dump());
        QVERIFY2(m_rig.load(), qPrintable(m_rig.error()));
    }
    // Runs after each test, including one that failed halfway, so an open dialog or busy overlay
    // cannot block the clicks of the next. Hiding is repeated until the overlay reports that it is
    // gone.
    void cleanup() {
        m_app.dialogs.close();
        while (m_app.busy.isVisible())
            m_app.busy.hide();
    }

    void menuShowsTheAccountNoticesAndEntries() {
        QVERIFY(m_rig.open("Menu"));
        const LocalizationService& loc = m_app.localization;
        QCOMPARE(onScreen("accountName")->property("text").toString(), "Ada Lovelace");
        QCOMPARE(onScreen("idCardDetail")->property("text").toString(), "12345");
        QVERIFY(onScreen("updateCard")->isVisible());
        QVERIFY(onScreen("verifyCard")->isVisible());
        QCOMPARE(onScreen("verifyCardDetail")->property("text").toString(), "ada@example.com");
        // The entry is absent altogether, so the lookup yields null; there is no item whose
        // visibility could be checked.
        QVERIFY(!onScreen("entry_BuyPremium"));  // pending payment
        QVERIFY(onScreen("entry_OtherPlatforms"));
        QCOMPARE(onScreen("languageList")->property("currentValue").toString(), "en");
        QCOMPARE(onScreen("languageList")->property("displayText").toString(), "English");
        QCOMPARE(onScreen("footerText")->property("text").toString(), "Tovren - private and fast");
        m_rig.picture("menu", 2200);

        QVERIFY(m_rig.click(onScreen("idCard")));
        // The click takes effect through the event loop, so the result is polled for instead of
        // being read at once.
        QTRY_VERIFY(!m_app.platform.copied.isEmpty());
        QCOMPARE(m_app.platform.copied.last(), "12345");
        QTRY_VERIFY(onScreen("copiedNotice")->isVisible());
        QCOMPARE(onScreen("copiedNotice")->property("text").toString(), loc.translate("Copied"));

        // The list scrolls to the end, where exit asks first.
        auto* flick = onScreen("menuScroll");
        // The furthest scroll position is the content height minus the visible height; a content
        // of 1000 in a view of 600 ends at 400.
        flick->setProperty("contentY", flick->property("contentHeight").toReal() - flick->height());
        QTRY_VERIFY(onScreen("entry_Exit")->isVisible());
        QVERIFY(m_rig.click(onScreen("entry_Exit")));
        QTRY_VERIFY(onScreen("exitDialog")->isVisible());
        m_rig.picture("menu-exit", 2200);
        QVERIFY(m_rig.click(onScreen("exitCancel")));
        QTRY_VERIFY(!onScreen("exitDialog")->isVisible());
        // Cancelling must leave the exit code unset, meaning that no exit was requested.
        QVERIFY(!m_app.exitCode);
    }

    void menuLanguageSwitchesEveryText() {
        QVERIFY(m_rig.open("Menu"));
        // The cast relies on the Menu screen just opened being the navigator's current one.
        auto* menu = qobject_cast<MenuState*>(m_app.navigator.currentState());
        const QString englishTitle = onScreen("screenTitle")->property("text").toString();
        // The language is changed on the state directly, not through the list, so the list showing
        // "fa" below proves that it follows the state.
        menu->changeLanguage("fa");
        // Waits for any title other than the English one first; only then is the exact translation
        // compared.
        QTRY_VERIFY(onScreen("screenTitle")->property("text").toString() != englishTitle);
        QCOMPARE(onScreen("screenTitle")->property("text").toString(),
                 m_app.localization.translate("Menu"));
        QCOMPARE(onScreen("languageList")->property("currentValue").toString(), "fa");
        m_rig.picture("menu-fa", 2200);
        // Restores English for the tests that follow, and waits until the list shows it.
        menu->changeLanguage("en");
        QTRY_COMPARE(onScreen("languageList")->property("currentValue").toString(), "en");
    }

    void profileShowsSubscriptionAndTraffic() {
        QVERIFY(m_rig.open("Profile"));
        const LocalizationService& loc = m_app.localization;
        QVERIFY(onScreen("subscriptionCard")->isVisible());
        QCOMPARE(onScreen("subscriptionCardDetail")->property("text").toString(),
                 loc.translate("Pending"));
        // The units are attached to the numbers and only the word between them is translated.
        QCOMPARE(onScreen("trafficCardDetail")->property("text").toString(),
                 "1GB " + loc.translate("From") + " 10GB");
        m_rig.picture("profile", 2200);
    }

    void packagesSelectAndContinue() {
        QVERIFY(m_rig.open("Package"));
        auto* store = qobject_cast<PackageState*>(m_app.navigator.currentState());
        QTRY_VERIFY(store->loaded());  // the refresh fails here: the stored list stays
        // The button may not exist yet while the screen is being built, so each attempt checks for
        // null before asking whether it is visible.
        QTRY_VERIFY(onScreen("continueButton") && onScreen("continueButton")->isVisible());
        // Both forms of price get thousands separators, and the decimals of the text price are
        // kept as "12,000.50".
        QCOMPARE(onScreen("price_1")->property("text").toString(), "25,000,000");
        QCOMPARE(onScreen("price_2")->property("text").toString(), "12,000.50");
        // Nothing is selected yet, so continuing must open a dialog with the selection error.
        QVERIFY(m_rig.click(onScreen("continueButton")));
        QTRY_VERIFY(m_app.dialogs.isOpen());
        QCOMPARE(item("dialogMessage")->property("text").toString(),
                 m_app.localization.translate("SelectErr"));
        m_rig.picture("package-select-error", 2200);
        m_app.dialogs.close();
        // Closing takes time on screen, and the next click has to reach the package and not the
        // dialog above it.
        QTRY_VERIFY(!item("customDialog")->isVisible());
        QVERIFY(m_rig.click(onScreen("package_2")));
        // The choice is checked twice, in the state and on the tile, so a break in the link
        // between them shows up.
        QCOMPARE(store->selectedId(), "2");
        QVERIFY(onScreen("package_2")->property("chosen").toBool());
        m_rig.picture("package", 2200);
    }

    void accountFormShowsItsChecks() {
        QVERIFY(m_rig.open("EditAccount"));
        QVERIFY(onScreen("emailField")->isVisible());
        QCOMPARE(onScreen("emailFieldInput")->property("text").toString(), "ada@example.com");
        // Key events are sent to the view as a whole, so the field needs the focus to receive
        // them.
        onScreen("passwordFieldInput")->forceActiveFocus();
        for (char c : {'a', 'b', 'c'})
            QTest::keyClick(&m_rig.view(), c);
        QCOMPARE(m_app.navigator.currentState()->property("password").toString(), "abc");
        // With "abc" typed and the repeat field left empty, one click must raise two errors: the
        // password is too short, and the two entries differ.
        QVERIFY(m_rig.click(onScreen("editAccountButton")));
        QTRY_VERIFY(onScreen("passwordFieldError")->isVisible());
        QCOMPARE(onScreen("passwordFieldError")->property("text").toString(),
                 m_app.localization.translate("PasswordLengthError"));
        QCOMPARE(onScreen("repeatFieldError")->property("text").toString(),
                 m_app.localization.translate("PasswordError"));
        // These errors belong beside their fields and must not open a dialog as well.
        QVERIFY(!m_app.dialogs.isOpen());
        m_rig.picture("edit-account", 2200);
    }

    void contactTilesOpenTheirLinks() {
        QVERIFY(m_rig.open("Contact"));
        QVERIFY(onScreen("tile_telegram"));
        QVERIFY(onScreen("tile_whatsapp"));
        QVERIFY(!onScreen("tile_instagram"));
        QVERIFY(onScreen("tile_email"));
        m_rig.picture("contact", 2200);
        // The list of opened links is shared with the earlier tests, so it is emptied to make the
        // exact comparison below valid.
        m_app.platform.opened.clear();
        QVERIFY(m_rig.click(onScreen("tile_telegram")));
        // The link joins the configured Telegram name with a message holding the user's DID,
        // 12345, and the space in that message is encoded as %20.
        QTRY_COMPARE(m_app.platform.opened,
                     QStringList({"https://t.me/tovren_support?text=Tovren%20(12345)"}));
    }
};

// Supplies main and the application object, which has to exist before the fixture and the view are
// built.
QTEST_MAIN(ManageQmlTest)
#include "manage_qml_test.moc"

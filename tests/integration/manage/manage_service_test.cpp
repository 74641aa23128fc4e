// The account screens against the development service: account changes, verification links and
// their waiting period, and a purchase from the package list to an active subscription.

#include <QPointer>
#include <QTest>
#include <memory>

#include "account/manage/edit_account_state.h"
#include "account/manage/manage_screens.h"
#include "account/manage/menu_state.h"
#include "account/manage/package_state.h"
#include "account/manage/profile_state.h"
#include "app_fixture.h"
#include "coro_wait.h"
#include "devservice_fixture.h"
#include "shell/config_document.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"
#include "test_tls.h"

using Json = nlohmann::ordered_json;

namespace {

// One installation of the client, signed up with the service and holding its document.
struct Client {
    // A refused signup returns early, leaving signedUp false, so each test checks that flag before
    // it uses the client.
    Client(const TestTls& tls, const QString& base, const QString& email)
        : deviceId(uniqueName(QStringLiteral("DEV")).toStdString()),
          app(AppFixture::Options{.caCertificates = {tls.ca()}, .deviceId = deviceId}),
          rig(tls, base, deviceId) {
        app.store->setString(pref::kUrl, base.toStdString());
        registerManageScreens(app.services());
        // A bare QObject serves as the home screen's state; it gives the navigator a bottom entry
        // on which open() can stack the real screens.
        app.navigator.registerScreen("Home", QUrl("qrc:/none.qml"),
                                     [](const QVariantMap&) { return new QObject; });
        app.navigator.replaceAll("Home");
        username = uniqueName(QStringLiteral("ada"));
        const ServiceReply r = rig.post("api/signup",
                                        {{"name", "Ada Lovelace"},
                                         {"username", username.toStdString()},
                                         {"password", "secret123"},
                                         {"email", email.toStdString()},
                                         {"country", "DE"}},
                                        TokenMode::Empty);
        if (!r.succeeded())
            return;
        token = r.body["TOKEN"].get<std::string>();
        // The rig and the app each keep their own copy of the token. An account change replaces
        // only the one in the app's store, and nothing here hands the new token to the rig.
        rig.setToken(token);
        app.store->setProtected(pref::kToken, token);
        signedUp = refreshDocument();
    }

    // Stores the service's current document, as bootstrap would.
    bool refreshDocument() {
        // Goes through the rig, not the app's own refresh. When no document arrives, the stored
        // one stays as it was.
        const auto doc = rig.document();
        if (!doc)
            return false;
        configdoc::write(*app.store, doc->dump());
        return true;
    }
    // Returns a copy, or an empty object when nothing can be read, so indexing the result never
    // changes the store.
    Json document() const { return configdoc::read(*app.store).value_or(Json::object()); }
    // The program's own refresh, forced.
    bool forcedRefresh() {
        // The local object must outlive the refresh, because the QPointer turns null once its
        // object is destroyed; waiting before the return ensures that.
        QObject screen;
        return testing_support::waitFor(app.services().refresh(QPointer<QObject>(&screen), true));
    }
    // Gives null when the navigator refuses the screen or when the current state is of another
    // type. qobject_cast needs State to be a Q_OBJECT class.
    template <typename State>
    State* open(const char* name) {
        return app.navigator.openOnTop(QString::fromLatin1(name))
                   ? qobject_cast<State*>(app.navigator.currentState())
                   : nullptr;
    }
    QString tr(const char* key) const {
        return app.localization.translate(QString::fromLatin1(key));
    }

    // Must stay declared before app and rig: members are initialised in declaration order, and
    // both constructors take this value.
    std::string deviceId;
    AppFixture app;
    ClientRig rig;
    QString username;
    std::string token;
    // Becomes true only when the signup succeeded and the first document was stored.
    bool signedUp = false;
};

}  // namespace

// One service process serves the whole run, while each test creates its own Client with unique
// names, so accounts and mail counts do not mix.
class ManageServiceTest : public QObject {
    Q_OBJECT

    TestTls m_tls;
    std::unique_ptr<DevServiceProcess> m_service;
    // Expected to end in a slash, since the purchase test appends "web/pay/" to it directly.
    QString m_base;

    // Counts outbox entries whose recipient equals the address exactly; each comparison adds 0 or
    // 1. The outbox is shared by the run, so callers pass addresses made with uniqueName.
    int mailsTo(const QString& address) {
        int n = 0;
        const Json outbox = controlGet(m_tls, m_base, QStringLiteral("mails"));
        for (const Json& mail : outbox["mails"])
            n += mail.value("to", "") == address.toStdString();
        return n;
    }

private slots:
    void initTestCase() {
        // Checked first because the service is built from these certificates. A failure in
        // initTestCase makes Qt Test skip all the test functions.
        QVERIFY2(m_tls.ok(), qPrintable(m_tls.error()));
        m_service = std::make_unique<DevServiceProcess>(m_tls);
        QVERIFY2(m_service->start({}), qPrintable(m_service->error()));
        m_base = m_service->baseUrl();
    }
    void cleanupTestCase() { m_service.reset(); }

    void accountChangeStoresTheTokenAndLiftsTheWait() {
        const QString oldMail = uniqueName("old") + "@example.com";
        Client c(m_tls, m_base, oldMail);
        QVERIFY(c.signedUp);
        AppFixture& f = c.app;
        // One second ago lies well inside the waiting period, so the 0 found later must have been
        // written by the account change.
        f.store->setInt(pref::kWaitEmailResend, f.now - 1000);  // a link was just sent

        auto* form = c.open<EditAccountState>("EditAccount");
        QCOMPARE(form->userName(), c.username);
        QCOMPARE(form->property("emailField").toString(), oldMail);
        const QString newMail = uniqueName("new") + "@example.com";
        form->setFields(newMail, "newsecret1", "newsecret1");
        form->submit();
        // submit() gives nothing to wait on here, so the test spins the event loop until the
        // result dialog opens, for at most 30 seconds.
        QVERIFY(spinUntil([&] { return f.dialogs.isOpen(); }, 30000));
        QVERIFY(!f.busy.isVisible());
        QCOMPARE(f.dialogs.icon(), QStringLiteral("check_circle"));
        QVERIFY(!f.dialogs.message().isEmpty());
        QVERIFY(f.dialogs.message() != c.tr("MainError"));
        // Clicking beside the dialog must not close it, since the refresh and the new menu both
        // depend on its button.
        QVERIFY(!f.dialogs.barrierDismissible());
        // The fallback of -1 tells a stored 0 from a missing entry.
        QCOMPARE(f.store->getInt(pref::kWaitEmailResend).value_or(-1), 0);
        const std::string newToken = f.store->getProtected(pref::kToken).value_or("");
        QVERIFY(!newToken.empty());
        QVERIFY(newToken != c.token);

        // The button refreshes the document (forced) and opens a new menu.
        f.dialogs.pressButton();
        QCOMPARE(f.navigator.current(), QStringLiteral("Menu"));
        // The menu is already current while the refresh may still be running, so wait for the new
        // address to reach the stored document before opening the menu that reads it.
        QVERIFY(spinUntil(
            [&] { return c.document()["USER"].value("E", "") == newMail.toStdString(); }, 30000));

        // With the wait lifted a verification link goes out at once.
        auto* menu = c.open<MenuState>("Menu");
        QVERIFY(menu->emailUnverified());
        QCOMPARE(menu->email(), newMail);
        testing_support::waitFor(menu->sendEmailVerifyLink());
        QCOMPARE(f.dialogs.icon(), QStringLiteral("check_circle"));
        // The stamp equals f.now exactly, so sending is timed by the fixture's clock and not by
        // the real one.
        QCOMPARE(f.store->getInt(pref::kWaitEmailResend).value_or(0), f.now);
        QCOMPARE(mailsTo(newMail), 1);
    }

    void verificationWaitingPeriod() {
        const QString mail = uniqueName("wait") + "@example.com";
        Client c(m_tls, m_base, mail);
        QVERIFY(c.signedUp);
        AppFixture& f = c.app;
        // The limit is in minutes and arrives as a string; the two offsets below are chosen around
        // it.
        QCOMPARE(c.document()["MAIN_CONFIG"].value("UPDATEWAIT", ""), "5");
        auto* menu = c.open<MenuState>("Menu");

        // 4 * 60000 = 240000 ms since the last link is short of the 300000 ms limit, so the
        // request is refused and no mail goes out.
        f.store->setInt(pref::kWaitEmailResend, f.now - 4 * 60000);
        testing_support::waitFor(menu->sendEmailVerifyLink());
        QCOMPARE(f.dialogs.message(), c.tr("WaitFiveMinEL"));
        QCOMPARE(f.dialogs.icon(), QStringLiteral("error_outline"));
        QCOMPARE(mailsTo(mail), 0);
        // Closes the refusal, so that the next icon checked belongs to the second attempt.
        f.dialogs.pressButton();

        // 300001 ms have passed, one more than the limit, so the link is sent and the stamp moves
        // to f.now.
        f.store->setInt(pref::kWaitEmailResend, f.now - 5 * 60000 - 1);
        testing_support::waitFor(menu->sendEmailVerifyLink());
        QCOMPARE(f.dialogs.icon(), QStringLiteral("check_circle"));
        QCOMPARE(mailsTo(mail), 1);
        QCOMPARE(f.store->getInt(pref::kWaitEmailResend).value_or(0), f.now);
    }

    // A verified address is not sent, so the service accepts a password-only change; a
    // refusal keeps the token and shows the service's message.
    void verifiedAddressAndRefusals() {
        Client c(m_tls, m_base, uniqueName("ver") + "@example.com");
        QVERIFY(c.signedUp);
        AppFixture& f = c.app;
        // This changes the account only on the service; the app learns of it through
        // refreshDocument() below, which must run before the form opens.
        QVERIFY(control(m_tls, m_base, "account",
                        {{"username", c.username.toStdString()}, {"email_verified", true}})
                    .value("ok", false));
        QVERIFY(c.refreshDocument());
        auto* form = c.open<EditAccountState>("EditAccount");
        QVERIFY(form->emailVerified());
        form->setFields("ignored@example.com", "another1", "another1");
        testing_support::waitFor(form->editAccountButton());
        QCOMPARE(f.dialogs.icon(), QStringLiteral("check_circle"));
        // close() skips the button's action, which after a successful change leads to the menu;
        // the form is needed again below.
        f.dialogs.close();

        // Read afresh because the successful change may have replaced the token the client signed
        // up with.
        const std::string token = f.store->getProtected(pref::kToken).value_or("");
        // Both fields hold the same 200 characters, so the refusal cannot come from a mismatch
        // between them.
        form->setFields("", QString(200, QLatin1Char('x')), QString(200, QLatin1Char('x')));
        testing_support::waitFor(form->editAccountButton());
        QCOMPARE(f.dialogs.icon(), QStringLiteral("error_outline"));
        QVERIFY(f.dialogs.message() != c.tr("MainError"));
        QCOMPARE(f.store->getProtected(pref::kToken).value_or(""), token);
        f.dialogs.pressButton();
        QCOMPARE(f.navigator.current(), QStringLiteral("EditAccount"));
    }

    void purchaseFromTileToSubscription() {
        // The empty address is accepted at signup; buying a package does not need one.
        Client c(m_tls, m_base, QString());
        QVERIFY(c.signedUp);
        AppFixture& f = c.app;
        auto* store = c.open<PackageState>("Package");
        QVERIFY(spinUntil([&] { return store->loaded(); }, 30000));
        QCOMPARE(store->icn(), QStringLiteral("I"));
        QVERIFY(!store->packages().isEmpty());
        const QString id = store->packages().first().toMap()["id"].toString();

        store->select("999");  // not on sale: the service's message
        store->continueButton();
        QVERIFY(spinUntil([&] { return f.dialogs.isOpen(); }, 30000));
        QCOMPARE(f.dialogs.icon(), QStringLiteral("error_outline"));
        QVERIFY(f.dialogs.message() != c.tr("MainError"));
        // Excluding "SelectErr" as well shows that "999" counted as a selection and got past the
        // check for an empty choice.
        QVERIFY(f.dialogs.message() != c.tr("SelectErr"));
        f.dialogs.pressButton();

        store->select(id);
        store->continueButton();
        QVERIFY(spinUntil([&] { return !f.platform.opened.isEmpty(); }, 30000));
        // Waited for separately, as the overlay may still be visible at the moment the page is
        // opened.
        QVERIFY(spinUntil([&] { return !f.busy.isVisible(); }));
        const QString payUrl = f.platform.opened.first();
        QVERIFY2(payUrl.startsWith(m_base + "web/pay/"), qPrintable(payUrl));
        QVERIFY(!f.dialogs.isOpen());
        QCOMPARE(store->selectedId(), id);
        QCOMPARE(f.navigator.current(), QStringLiteral("Package"));

        // Until the page is used the subscription is pending.
        QVERIFY(c.forcedRefresh());
        auto* pendingProfile = c.open<ProfileState>("Profile");
        QCOMPARE(pendingProfile->subscription(), c.tr("Pending"));
        QVERIFY(pendingProfile->subscriptionShown());

        // The user pays on the service's page in the browser.
        const RawReply paid = httpRequest(m_tls, "POST", payUrl, {}, "action=pay",
                                          "application/x-www-form-urlencoded");
        QCOMPARE(paid.status, 200);
        // Payment happens outside the app, so the stored document still says pending until this
        // refresh.
        QVERIFY(c.forcedRefresh());
        auto* menu = c.open<MenuState>("Menu");
        QCOMPARE(menu->vip(), QStringLiteral("true"));
        QVERIFY(!menu->entryKeys().contains("BuyPremium"));
        auto* profile = c.open<ProfileState>("Profile");
        QCOMPARE(profile->vip(), QStringLiteral("true"));
        QVERIFY(profile->subscriptionShown());
        QVERIFY(profile->subscription() != c.tr("Pending"));
    }

    // An undecodable answer, and a payment page the desktop cannot open, both end with the
    // overlay gone and "MainError" (the page that cannot be opened used to end silently).
    void paymentFailuresShowMainError_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("pageOpens");
        // How often the desktop is asked to open a page: 0 when the answer yields no address, 1
        // when the address arrives but opening it fails.
        QTest::addColumn<int>("openings");
        QTest::newRow("undecodable answer") << "garbage" << true << 0;
        QTest::newRow("page cannot be opened") << "none" << false << 1;
    }
    void paymentFailuresShowMainError() {
        QFETCH(QString, fault);
        QFETCH(bool, pageOpens);
        QFETCH(int, openings);
        Client c(m_tls, m_base, QString());
        QVERIFY(c.signedUp);
        AppFixture& f = c.app;
        f.platform.openSucceeds = pageOpens;
        auto* store = c.open<PackageState>("Package");
        QVERIFY(spinUntil([&] { return store->loaded(); }, 30000));
        // Set only after the packages have loaded, and limited to the payment path. The "none" row
        // sets no fault, leaving openSucceeds as the sole cause of failure.
        QVERIFY(control(m_tls, m_base, "fault",
                        {{"path", "api/payment"}, {"kind", fault.toStdString()}})
                    .value("ok", false));
        store->select(store->packages().first().toMap()["id"].toString());
        // Waiting on pay() itself means the outcome is final on return, so the checks below need
        // no spinning.
        testing_support::waitFor(store->pay(store->selectedId()));
        // Cleared before the checks, because a failing check leaves the function at once and the
        // fault would stay in the shared service.
        QVERIFY(control(m_tls, m_base, "fault", {{"path", "api/payment"}, {"kind", "none"}})
                    .value("ok", false));
        QVERIFY(f.dialogs.isOpen());
        QCOMPARE(f.dialogs.message(), c.tr("MainError"));
        QVERIFY(!f.busy.isVisible());
        QCOMPARE(f.platform.opened.size(), openings);
        QCOMPARE(f.navigator.current(), QStringLiteral("Package"));
    }
};

// Supplies main(). The moc include after it is needed because a Q_OBJECT class is defined in this
// source file.
QTEST_MAIN(ManageServiceTest)
#include "manage_service_test.moc"

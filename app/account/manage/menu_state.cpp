/*
 * Fills the menu from the account document and carries out what the user picks in it. getConfigs
 * copies the document's texts into members, and entryKeys and entries work out the visible list
 * from those members at each read, so one configsChanged refreshes both. activate accepts just the
 * keys on that list and turns each into a screen, a web page or the exit question. Work that waits
 * runs as coroutines started through fireAndForget; those that use members after a wait hold a
 * QPointer, because the screen may be gone by then.
 */
#include "account/manage/menu_state.h"

#include <QPointer>
#include <QVariantMap>

#include "account/manage/manage_rules.h"
#include "connection/vpn_manager.h"
#include "shell/app_language.h"
#include "shell/client_identity.h"
#include "shell/fire_and_forget.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/service_client.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"
#include "shell/ui/ui_platform.h"

namespace {

// The key is the label, the value activate compares and the one entryKeys tests for visibility, so
// renaming it means changing all three.
struct Entry {
    const char* key;
    const char* icon;
};

// Row order is display order. A new row also needs a branch in activate, or choosing it does
// nothing.
const Entry kEntries[] = {
    {"BuyPremium", "workspace_premium"},
    {"ManageAccount", "manage_accounts"},
    {"Contactus", "contact_support"},
    {"Profile", "person"},
    {"Location", "location_on"},
    {"EditAccount", "edit"},
    {"OtherPlatforms", "devices"},
    {"Terms", "description"},
    {"PrivacyPolicy", "privacy_tip"},
    {"DeleteAccount", "delete"},
    {"Exit", "exit_to_app"},
};

struct Language {
    const char* value;
    const char* name;
    const char* font;
};

// The escaped names are read back with fromUtf8, so the build's execution character set has to be
// UTF-8.
const Language kLanguages[] = {
    {"en", "English", ""},          {"fa", "\u0641\u0627\u0631\u0633\u06cc", "yekanbakh"},
    {"tr", "T\u00fcrk\u00e7e", ""}, {"ar", "\u0639\u0631\u0628\u064a\u0629", "yekanbakh"},
    {"zh", "\u4e2d\u6587", ""},
};

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// "Optional" texts the menu still needs present: a text, or null read as empty.
bool presentText(const configdoc::Json& object, const char* key, std::string* out) {
    if (!object.is_object() || !object.contains(key))
        return false;
    // Reading a missing key from a const object is undefined in this JSON library, so the contains
    // test above has to come first.
    const auto& value = object[key];
    if (value.is_null()) {
        out->clear();
        return true;
    }
    if (!value.is_string())
        return false;
    *out = value.get<std::string>();
    return true;
}

// Stricter than presentText: null fails here too. On failure `out` is left untouched.
bool requiredText(const configdoc::Json& object, const char* key, std::string* out) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return false;
    *out = object[key].get<std::string>();
    return true;
}

}  // namespace

MenuState::MenuState(ManageContext context, QObject* parent)
    : QObject(parent), m_ctx(std::move(context)) {
    getConfigs();
}

// Can run again at any time: after the verification dialog, around a language change, or from QML.
void MenuState::getConfigs() {
    const auto doc = m_ctx.document();
    if (!doc)
        return;
    const auto& user = configdoc::section(*doc, "USER");
    const auto& main = configdoc::section(*doc, "MAIN_CONFIG");
    // Texts go into locals first, so a document that fails the two checks below leaves the members
    // as they were and emits nothing.
    std::string payment, url, name, vip, days, hours;
    if (!requiredText(main, "PAYMENT", &payment) || !requiredText(main, "URL", &url) ||
        !requiredText(user, "NAME", &name) || !requiredText(user, "VIP", &vip) ||
        !requiredText(user, "EXPIRE_D", &days) || !requiredText(user, "EXPIRE_H", &hours))
        return;
    std::string googlePlay, appStore, windows, latest, footer;
    // A "FOOT_TEXT" of null gives an empty footer and loading goes on; a document without the key
    // stops it.
    if (!presentText(main, "U_GOOGLE_PLAY", &googlePlay) ||
        !presentText(main, "U_APPSTORE", &appStore) || !presentText(main, "U_WINDOWS", &windows) ||
        !presentText(main, "VERSION", &latest) || !presentText(main, "FOOT_TEXT", &footer))
        return;

    // Both parts must say so: days "PENDING" with hours "3" gives "false".
    m_pending =
        days == "PENDING" && hours == "PENDING" ? QStringLiteral("true") : QStringLiteral("false");
    const std::string appVersion = ClientIdentity::versionText();
    const auto update = manage::updateAvailable(appVersion, latest);
    if (!update)
        return;
    const std::string email = configdoc::anyAsText(user, "E");

    m_updateAvailable = *update;
    // An EV text other than "TRUE" counts as unverified, but an account without an email is not
    // flagged, as there is nothing to verify.
    m_emailUnverified = configdoc::anyAsText(user, "EV") != "TRUE" && !email.empty();
    m_payment = payment == "ACTIVE" ? QStringLiteral("true") : QStringLiteral("false");
    m_name = qs(name);
    m_accountId = qs(configdoc::anyAsText(user, "DID"));
    m_appVersion = qs(appVersion);
    m_icn = qs(configdoc::anyAsText(user, "ICN"));
    m_webAddress = qs(url);
    m_latestVersion = qs(latest);
    m_updateAddress = qs(windows);
    m_footerText = qs(footer);
    m_email = qs(email);
    emit configsChanged();
    if (vip == "TRUE") {
        m_vip = QStringLiteral("true");
        emit configsChanged();
    }
}

// The one place that decides visibility. Two entries depend on account values; the others are
// listed unconditionally.
QStringList MenuState::entryKeys() const {
    QStringList keys;
    for (const Entry& entry : kEntries) {
        const QString key = QString::fromLatin1(entry.key);
        if (key == QLatin1String("BuyPremium") &&
            !manage::buyPremiumVisible(m_vip, m_pending, m_payment, m_icn))
            continue;
        // With the starting value "N" this entry stays hidden until a document brings "I".
        if (key == QLatin1String("OtherPlatforms") && m_icn != QLatin1String("I"))
            continue;
        keys.append(key);
    }
    return keys;
}

// Filters through entryKeys, so what is shown and what activate accepts cannot drift apart.
// Walking the table again keeps its order and finds each icon.
QVariantList MenuState::entries() const {
    QVariantList list;
    const QStringList shown = entryKeys();
    for (const Entry& entry : kEntries) {
        const QString key = QString::fromLatin1(entry.key);
        if (shown.contains(key))
            list.append(QVariantMap{{QStringLiteral("key"), key},
                                    {QStringLiteral("icon"), QString::fromLatin1(entry.icon)}});
    }
    return list;
}

QVariantList MenuState::languages() {
    QVariantList list;
    for (const Language& language : kLanguages)
        list.append(QVariantMap{{QStringLiteral("value"), QString::fromUtf8(language.value)},
                                {QStringLiteral("name"), QString::fromUtf8(language.name)},
                                {QStringLiteral("font"), QString::fromUtf8(language.font)}});
    return list;
}

// A key that is hidden at this moment is ignored, even if a view still offers it: "OtherPlatforms"
// does nothing while m_icn is "N".
void MenuState::activate(const QString& key) {
    if (!entryKeys().contains(key))
        return;
    Navigator& navigator = m_ctx.services.navigator;
    if (key == QLatin1String("BuyPremium")) {
        navigator.openOnTop(screen::Package);
    } else if (key == QLatin1String("ManageAccount")) {
        // The path is appended with no separator, here and for the other pages, so the document's
        // URL has to end in a slash.
        openWebPage(key, m_webAddress + QStringLiteral("profile"));
    } else if (key == QLatin1String("Contactus")) {
        navigator.openOnTop(screen::Contact);
    } else if (key == QLatin1String("Profile") || key == QLatin1String("Location")) {
        // These two keys double as the names of their screens.
        navigator.openOnTop(key);
    } else if (key == QLatin1String("EditAccount")) {
        navigator.openOnTop(screen::EditAccount);
    } else if (key == QLatin1String("OtherPlatforms")) {
        openOtherPlatforms();
    } else if (key == QLatin1String("Terms")) {
        openWebPage(key, m_webAddress + QStringLiteral("index/terms"));
    } else if (key == QLatin1String("PrivacyPolicy")) {
        openWebPage(key, m_webAddress + QStringLiteral("index/privacy"));
    } else if (key == QLatin1String("DeleteAccount")) {
        deleteAccount();
    } else if (key == QLatin1String("Exit")) {
        // Only raises the question; leaving starts in confirmExit.
        m_exitDialogOpen = true;
        emit exitDialogChanged();
    }
}

// The account's pages open inside the window, where the web page screen gives them the account
// cookies (the system browser would take none from us).
void MenuState::openWebPage(const QString& titleKey, const QString& address) {
    // qPrintable points into a temporary that lives until this whole statement ends, which covers
    // the tr call.
    m_ctx.services.navigator.openOnTop(
        screen::WebView,
        {{screenarg::PageName, m_ctx.tr(qPrintable(titleKey))}, {screenarg::Address, address}});
}

void MenuState::openOtherPlatforms() {
    // Without a stored token or an address the opener would take, the choice has no effect.
    if (!m_ctx.services.store.getProtected(pref::kToken) || !manage::canOpenAddress(m_webAddress))
        return;
    openWebPage(QStringLiteral("OtherPlatforms"), m_webAddress);
}

// Deletes nothing itself; it opens the account page made for that, with the token as the last path
// segment.
void MenuState::deleteAccount() {
    // Without a token the segment reads "null", so the path keeps its shape. Encoding turns a
    // token such as "a/b" into "a%2Fb", so a slash in it cannot add a segment.
    const std::string token = m_ctx.services.store.getProtected(pref::kToken).value_or("null");
    // Encoded: a token is not bound to URL-safe characters.
    const QString address =
        m_webAddress + QStringLiteral("index/deleteaccount/") +
        QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(token)));
    Navigator& navigator = m_ctx.services.navigator;
    // Shown before the page opens, and HoldsBusy passes the duty of closing it to that page.
    m_ctx.services.busy.show();
    // The page screen closes the overlay once the page has loaded or failed.
    const bool opened =
        navigator.openOnTop(screen::WebView, {{screenarg::FromPage, screen::Menu},
                                              {screenarg::PageName, m_ctx.tr("DeleteAccount")},
                                              {screenarg::Address, address},
                                              {screenarg::HoldsBusy, true}});
    // No page was opened to take over the overlay, so it has to be closed here or it would stay
    // up.
    if (!opened)
        m_ctx.services.busy.hide();
}

void MenuState::openHome() {
    m_ctx.services.navigator.openOnTop(screen::Home);
}

void MenuState::copyId() {
    fireAndForget(copyAndNotify(), "copy account id");
}

// Each copy takes a new serial, and only the latest may clear the notice. Copies at 0 ms and 1500
// ms get serials 1 and 2; at 2000 ms the first wakes, sees 2 and leaves the text alone, and at
// 3500 ms the second clears it. The later copy thus keeps its full two seconds.
QCoro::Task<void> MenuState::copyAndNotify() {
    QPointer<MenuState> self(this);
    // A local copy, because the coroutine can outlive the object that holds m_ctx.
    const AppServices services = m_ctx.services;
    services.platform.copyText(m_accountId);
    const int serial = ++m_noticeSerial;
    m_notice = m_ctx.tr("Copied");
    emit noticeChanged();
    co_await services.delay(2000);
    if (!self || serial != m_noticeSerial)
        co_return;
    m_notice.clear();
    emit noticeChanged();
}

// With no address in the document the call does nothing.
void MenuState::openUpdate() {
    if (!m_updateAddress.isEmpty())
        fireAndForget(openUpdatePage(m_updateAddress), "update page");
}

// The update offer is a download, not an account page: the system browser takes it, with no
// cookie. Opener failures are not shown to the user.
QCoro::Task<void> MenuState::openUpdatePage(QString address) {
    UiPlatform& platform = m_ctx.services.platform;
    try {
        co_await platform.openUrl(address);
    } catch (const std::exception&) {
    }
}

void MenuState::verifyEmail() {
    fireAndForget(sendEmailVerifyLink(), "verification link");
}

// The wait notice, the service's answer and a failure all end in the same dialog, whose
// confirmation reloads the menu.
QCoro::Task<void> MenuState::sendEmailVerifyLink() {
    QPointer<MenuState> self(this);
    const ManageContext ctx = m_ctx;
    const auto doc = ctx.document();
    // Without a document the wait is 5 minutes, the same value updateWaitMinutes falls back to.
    const int wait = doc ? manage::updateWaitMinutes(*doc) : 5;
    const int64_t last = ctx.services.store.getInt(pref::kWaitEmailResend).value_or(0);
    // Taken before the request and stored on success, so the wait counts from the moment of
    // asking, not from the reply.
    const qint64 now = ctx.services.nowMs();
    // Icon and message start as the failure, so a path that does not replace them reports an
    // error.
    QString icon = ManageContext::errorIcon();
    QString message = ctx.tr("MainError");

    if (manage::verificationWaitActive(last, now, wait)) {
        message = ctx.tr("WaitFiveMinEL");
    } else {
        // Limited to this block so that the overlay is gone before the dialog below appears.
        BusyScope busy(ctx.services.busy);
        try {
            ServiceRequest request;
            request.path = "api/sendemailverifylink";
            request.post = true;
            request.token = TokenMode::StoredAsText;
            const ServiceReply reply = co_await ctx.services.service.send(std::move(request));
            const auto& body = reply.body;
            if (reply.ok() && body.contains("STATUS") && body["STATUS"].is_string() &&
                body.contains("MESSAGE") && body["MESSAGE"].is_string()) {
                // The service's own text is shown for a refusal as well as for a success.
                message = qs(body["MESSAGE"].get<std::string>());
                // Only a success changes the icon and starts the wait; after a refusal the user
                // can try again at once.
                if (body["STATUS"].get<std::string>() == "SUC") {
                    icon = ManageContext::successIcon();
                    ctx.services.store.setInt(pref::kWaitEmailResend, now);
                }
            }
        } catch (const std::exception&) {
            // Shown as "MainError".
        }
    }

    DialogOptions options;
    options.barrierDismissible = false;
    options.slideMs = 700;
    options.blocksBack = true;
    // The callback holds the QPointer rather than `this`, since the screen may go before the
    // dialog is answered.
    ctx.services.dialogs.showMessage(
        message, ctx.tr("Confirm"), icon,
        [self] {
            if (self)
                fireAndForget(self->afterVerifyDialog(), "menu reload");
        },
        options);
}

// Half a second passes before the reload, and the reload is skipped if the screen has gone.
QCoro::Task<void> MenuState::afterVerifyDialog() {
    QPointer<MenuState> self(this);
    const AppServices services = m_ctx.services;
    co_await services.delay(500);
    if (self)
        self->getConfigs();
}

void MenuState::changeLanguage(const QString& code) {
    m_ctx.services.language.setLocale(code);
    m_ctx.services.store.setString(pref::kSelectedLang, code.toStdString());
    fireAndForget(afterLanguageChange(), "language change");
}

// Reads the document twice: after a short pause with what is at hand, then again once the refresh
// has finished. The screen is checked after each wait.
QCoro::Task<void> MenuState::afterLanguageChange() {
    QPointer<MenuState> self(this);
    const ManageContext ctx = m_ctx;
    co_await ctx.services.delay(500);
    if (!self)
        co_return;
    self->getConfigs();
    co_await ctx.services.refresh(QPointer<QObject>(self.data()), true);
    if (self)
        self->getConfigs();
}

// Once leaving has begun the question can no longer be withdrawn.
void MenuState::cancelExit() {
    if (m_exiting)
        return;
    m_exitDialogOpen = false;
    emit exitDialogChanged();
}

void MenuState::confirmExit() {
    if (m_exiting)
        return;
    // Nothing sets this back, so a second press cannot start exitApp again.
    m_exiting = true;
    fireAndForget(exitApp(), "exit");
}

QCoro::Task<void> MenuState::exitApp() {
    // Everything below runs even if the screen goes meanwhile: the program ends either way.
    const ConnectionServices services = m_ctx.services;
    try {
        co_await services.vpn.splash();
    } catch (const std::exception&) {
        // The clean-up call is a courtesy to the host; leaving goes on without it.
    }
    // Reached even when the call above throws, because the handler lets execution go on.
    services.store.clear();
    try {
        // An exception from either the query or the stop lands in the same handler, so the exit
        // below still happens.
        if (co_await services.vpn.isRunning())
            co_await services.vpn.sTOP();
    } catch (const std::exception&) {
        // Nothing more can be done from here; the program ends regardless.
    }
    co_await services.delay(700);
    services.exitProcess(0);
}

// While an exit is under way cancelExit does nothing, so a back request then leaves the question
// open.
void MenuState::willPop() {
    if (m_exitDialogOpen) {
        cancelExit();
        return;
    }
    // Taken as a local reference before the pop, which may end this object; m_ctx is not read
    // afterwards.
    Navigator& navigator = m_ctx.services.navigator;
    // Popping first keeps the menu from staying underneath Home.
    navigator.pop();
    navigator.openOnTop(screen::Home);
}

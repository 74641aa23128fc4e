/*
 * Takes the program from launch to its first real screen. It tries the bootstrap addresses for a
 * main URL, fetches the configuration document from there, and then picks the next screen from the
 * document and the stored settings. Each stage starts the next without waiting for it and stops
 * quietly if the splash screen is gone or no longer current. Stored values serve as a fallback for
 * both the URL and the document; when they fail too, a dialog leads back to the first stage,
 * directly or by way of the VPN settings.
 */
#include "bootstrap/splash_screen_state.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "bootstrap/plain_fetch.h"
#include "connection/ping_config.h"
#include "connection/vpn_manager.h"
#include "shell/client_identity.h"
#include "shell/config_document.h"
#include "shell/fire_and_forget.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/service_client.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"
#include "shell/ui/ui_platform.h"

namespace {

// The document's CLEAR_CACHE as text; absent (or null) when the document leaves it out.
std::optional<std::string> clearCacheOf(const configdoc::Json& mainConfig) {
    // A missing key and a null both mean that no cleaning is wanted, so they must not reach
    // cacheCleanDue as text, where an unknown word counts as one day.
    auto it = mainConfig.find("CLEAR_CACHE");
    if (it == mainConfig.end() || it->is_null())
        return std::nullopt;
    return configdoc::anyAsText(mainConfig, "CLEAR_CACHE");
}

}  // namespace

SplashScreenState::SplashScreenState(ConnectionServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    // Discovery waits for the event loop because the navigator cannot know this object until the
    // constructor returns; started here directly, it would find shown() false and stop.
    QTimer::singleShot(0, this, [this] { getMainUrl(0); });
    // Coming back to the foreground is the desktop's "resumed".
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        onResumed();
                });
}

// The stages ask this before they start and after their waits, so a late reply cannot replace a
// screen the user has since moved to.
bool SplashScreenState::shown() const {
    return m_services.navigator.currentState() == this;
}

void SplashScreenState::getMainUrl(int index) {
    fireAndForget(runGetMainUrl(index), "finding the main URL");
}

void SplashScreenState::getConfigJson(QString mainUrl) {
    fireAndForget(runGetConfigJson(std::move(mainUrl)), "fetching the configuration");
}

void SplashScreenState::setConfigJson(std::string document) {
    fireAndForget(runSetConfigJson(std::move(document)), "leaving the splash screen");
}

QCoro::Task<void> SplashScreenState::runGetMainUrl(int index) {
    QPointer<SplashScreenState> self(this);
    if (!shown())
        co_return;
    PreferenceStore& store = m_services.store;
    // Kept for the case that no address answers with a main URL; a fresh answer takes precedence
    // over it.
    const std::string storedUrl = store.getString(pref::kUrl).value_or("");
    const std::vector<std::string> list = bootstrap::addresses(m_services.arguments);
    HttpTransport& transport = m_services.service.transport();

    // One address after another, never in parallel.
    for (size_t i = size_t(std::max(index, 0)); i < list.size(); ++i) {
        std::optional<std::string> body;
        try {
            body = co_await fetchPlainText(transport, QString::fromStdString(list[i]), this);
        } catch (...) {
            body.reset();
        }
        // self must be tested first, since shown() reads a member. This applies after each wait in
        // this class.
        if (!self || !shown())
            co_return;
        // An answer that is not a main URL counts like a failed fetch. If the first address times
        // out and the second returns an error page, the third is still tried.
        if (const auto mainUrl = body ? bootstrap::mainUrlOf(*body) : std::nullopt) {
            store.setString(pref::kUrl, *mainUrl);
            getConfigJson(QString::fromStdString(*mainUrl));
            co_return;
        }
    }
    // The stored text passes the same https test as a fresh answer before it is used.
    if (const auto mainUrl = bootstrap::mainUrlOf(storedUrl)) {
        getConfigJson(QString::fromStdString(*mainUrl));
        co_return;
    }
    giveUp();
}

QCoro::Task<void> SplashScreenState::runGetConfigJson(QString mainUrl) {
    QPointer<SplashScreenState> self(this);
    if (!shown())
        co_return;
    PreferenceStore& store = m_services.store;
    // Read before the request, this copy is what start-up falls back on if the reply is not
    // usable.
    const std::string stored = store.getScrambled(pref::kConfig);
    const std::string selectedLang = store.getString(pref::kSelectedLang).value_or("");

    // The service client sends to the main URL stored under "URL".
    if (store.getString(pref::kUrl).value_or("") != mainUrl.toStdString())
        store.setString(pref::kUrl, mainUrl.toStdString());
    ServiceRequest request;
    request.path = "api";
    // Before a language has been chosen, the document is requested in the language of the client
    // identity.
    request.language = selectedLang.empty() ? m_services.identity.languageCode() : selectedLang;
    request.limits = m_services.service.options().bootstrapLimits;
    request.owner = QPointer<QObject>(this);
    ServiceReply reply;
    // The handler only sets a flag, so the dialog is not shown until the checks below confirm that
    // this screen is still there.
    bool noIdentity = false;
    try {
        reply = co_await m_services.service.send(std::move(request));
    } catch (const IdentityUnavailable&) {
        noIdentity = true;
    } catch (...) {
        reply = ServiceReply{};
    }
    if (!self || !shown())
        co_return;
    if (noIdentity) {
        // Without a device identifier no request can be made; the dialog lets the user retry
        // instead of leaving the splash screen spinning.
        showNoNetwork();
        co_return;
    }
    if (reply.ok()) {
        // The document is stored before the next stage starts, because later screens read it from
        // the store and not from this reply.
        configdoc::write(store, reply.text);
        store.setInt(pref::kUpdatedTimeStamp, m_services.nowMs());
        setConfigJson(reply.text);
        co_return;
    }
    // A stored text counts only if it parses as an object. It is passed on without touching the
    // update time, which therefore keeps telling when a document last arrived.
    if (configdoc::parseObject(stored)) {
        setConfigJson(stored);
        co_return;
    }
    giveUp();
}

QCoro::Task<void> SplashScreenState::runSetConfigJson(std::string document) {
    QPointer<SplashScreenState> self(this);
    if (!shown())
        co_return;
    PreferenceStore& store = m_services.store;
    // A document that does not parse becomes an empty object, so start-up goes on with no slider
    // status and no cleaning.
    const configdoc::Json doc =
        configdoc::parseObject(document).value_or(configdoc::Json::object());
    const configdoc::Json& mainConfig = configdoc::section(doc, "MAIN_CONFIG");
    const std::string sliderStatus = configdoc::text(mainConfig, "SLIDER_STATUS");
    const std::optional<std::string> clearCache = clearCacheOf(mainConfig);

    const std::string sliderShown = store.getString(pref::kSliderShowedAgo).value_or("");
    const std::string token = store.getProtected(pref::kToken).value_or("");
    const std::string selectedLang = store.getString(pref::kSelectedLang).value_or("");
    const qint64 now = m_services.nowMs();
    // Zero stands for not yet recorded, so the first value is kept over later starts.
    if (configdoc::timeStamp(store, pref::kFirstInstallTime) == 0)
        store.setInt(pref::kFirstInstallTime, now);

    const QString next =
        bootstrap::screenAfterStart(selectedLang, sliderStatus, sliderShown, token);
    // Cleaning and the latency measurement happen only on the way to the home screen. The literal
    // has to equal screen::Home, which is where this value comes from.
    if (next == QLatin1String("Home")) {
        // With "3" in the document and the last cleaning two days ago, 259200000 < 172800000 is
        // false and nothing is cleaned.
        if (bootstrap::cacheCleanDue(clearCache, now,
                                     configdoc::timeStamp(store, pref::kCleanTimeStamp))) {
            // The time is stored before the attempt, so a cleaning that fails is not repeated at
            // every start but waits for the next due date.
            store.setInt(pref::kCleanTimeStamp, now);
            try {
                co_await m_services.vpn.splash();
            } catch (...) {
                // A host that cannot clean its cache does not keep the user from going on.
            }
            if (!self || !shown())
                co_return;
        }
        // Not awaited, so the measurement does not hold up the change of screen.
        fireAndForget(m_services.ping.runPing(), "latency measurement");
    }
    m_services.navigator.replaceAll(next);
}

// Network interfaces are examined only once discovery has failed, so another VPN that lets the
// requests through causes no message.
void SplashScreenState::giveUp() {
    if (bootstrap::anotherVpnActive(m_services.platform.activeInterfaceNames()))
        showAnotherVpnError();
    else
        showNoNetwork();
}

void SplashScreenState::showNoNetwork() {
    const LocalizationService& loc = m_services.localization;
    QPointer<SplashScreenState> self(this);
    m_services.dialogs.showMessage(
        loc.translate(QStringLiteral("NoNetwork")), loc.translate(QStringLiteral("CheckNetwork")),
        QStringLiteral("wifi"),
        [self] {
            // Retrying goes back to the first address instead of the one that failed last. The
            // guarded pointer covers a dialog that outlives this screen.
            if (self)
                self->getMainUrl(0);
        },
        DialogOptions{false, 700, true});
}

void SplashScreenState::showAnotherVpnError() {
    const LocalizationService& loc = m_services.localization;
    QPointer<SplashScreenState> self(this);
    m_services.dialogs.showMessage(
        loc.translate(QStringLiteral("DisconnectAnotherVpnError")),
        loc.translate(QStringLiteral("GoToSettings")), QStringLiteral("vpn_key_off"),
        [self] {
            if (!self)
                return;
            // Set before the settings are opened, because the window can become active again while
            // openVpnSettings is still waiting, and onResumed ignores that unless the flag is up.
            self->m_returningFromSettings = true;
            fireAndForget(self->openVpnSettings(), "opening the VPN settings");
        },
        DialogOptions{false, 700, true});
}

QCoro::Task<void> SplashScreenState::openVpnSettings() {
    QPointer<SplashScreenState> self(this);
    co_await m_services.delay(700);
    if (!self)
        co_return;
    try {
        co_await m_services.vpn.openVpnSetting();
    } catch (...) {
        // The settings could not be opened; coming back to the window still starts over.
    }
    if (!self)
        co_return;
    // Where nothing took the foreground from the window (no settings window opened, as on
    // Linux), no return to it will come: start over now. Otherwise discovery starts over when
    // the window is active again (onResumed). The desktop has no location permission to be
    // refused for good.
    if (m_returningFromSettings && m_services.platform.windowActive())
        onResumed();
}

void SplashScreenState::onResumed() {
    // Ordinary switches back to the window must not restart discovery; only a trip to the settings
    // does.
    if (!m_returningFromSettings)
        return;
    // Clearing the flag first gives one restart per trip. If the window returns while the settings
    // call is still pending, the signal restarts discovery and openVpnSettings then finds the flag
    // down.
    m_returningFromSettings = false;
    getMainUrl(0);
}

void SplashScreenState::willPop() {
    // After a first press at 5000 ms, one at 6000 still ends the program, while one at 6001 opens
    // a new window.
    if (m_back.press(m_services.nowMs()))
        m_services.exitProcess(0);
}

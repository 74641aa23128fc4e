/*
 * Drives the home screen: the timer, finished refreshes and supervisor notices lead to a re-read,
 * which gathers the stored document, the selection and the core's state, hands them to
 * home::reRead, carries out the steps it returns and then copies the result into the fields behind
 * the properties. The waiting work runs in coroutines started with fireAndForget; after a wait
 * they check a QPointer before touching the screen, which may be gone by then. open() has to
 * follow construction, as it starts the timer and the watch on window and navigator. While another
 * screen lies on top, re-reads, retries and cards are dropped, and the return triggers a fresh
 * re-read. One signal, changed(), serves all properties, so it is emitted after a group of fields
 * is set.
 */
#include "connection/screens/home_state.h"

#include <QDebug>
#include <QGuiApplication>

#include "connection/refresh/send_server_status.h"
#include "connection/screens/home_reread.h"
#include "connection/supervisor/connection_supervisor.h"
#include "connection/vpn_manager.h"
#include "shell/app_language.h"
#include "shell/client_identity.h"
#include "shell/config_document.h"
#include "shell/fire_and_forget.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"
#include "shell/ui/ui_platform.h"

namespace {

using Json = nlohmann::ordered_json;

// The flag properties hold texts, not bools, so they are set from and compared with these two.
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

// The retry limit after the first failed forced refresh.
constexpr int kMaxUpdateRetries = 5;
// A second back request within this time ends the program.
constexpr qint64 kBackWindowMs = 1000;
// The reload button's error notice closes itself after this time.
constexpr qint64 kErrorAlertMs = 3000;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The shared services below outlive any one call; these hold them for the call's whole length,
// so that a screen closing meanwhile leaves them intact.
QCoro::Task<void> runForcedUpdate(RefreshFn refresh, QPointer<QObject> screen) {
    co_await refresh(screen, true);
}

// The address is taken by value so that the coroutine keeps its own copy across the wait; the
// platform is only pointed to and must outlive the call.
QCoro::Task<void> openAddress(UiPlatform* platform, QString url) {
    co_await platform->openUrl(url);
}

}  // namespace

// m_servers and m_status are built from the member m_services, because the parameter has been
// moved from by then; m_services must therefore stay declared before them. The clock given to
// m_servers counts in seconds, while nowMs counts in milliseconds.
HomeState::HomeState(ConnectionServices services, QString pageKey, QObject* parent,
                     std::string ownVersion)
    : QObject(parent),
      m_services(std::move(services)),
      m_servers(m_services.store, [now = m_services.nowMs] { return int64_t(now() / 1000); }),
      m_status(std::make_shared<SendServerStatus>(m_services)),
      m_ownVersion(ownVersion.empty() ? ClientIdentity::versionText() : std::move(ownVersion)),
      m_pageKey(std::move(pageKey)) {
    // The re-read is due every 6 seconds; a beat each second keeps it within a second of that
    // without a per-frame poll, and the timer stops while the window is away.
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &HomeState::tick);
    // The supervisor may be null, and the screen then works without its notices. With this screen
    // as context, the connections end when it is destroyed.
    if (ConnectionSupervisor* supervisor = m_services.supervisor) {
        connect(supervisor, &ConnectionSupervisor::moved, this,
                [this](const QString& from, const QString& to) {
                    showNotice(loc("ServerMoved")
                                   .replace(QLatin1String("{from}"), from)
                                   .replace(QLatin1String("{to}"), to));
                });
        connect(supervisor, &ConnectionSupervisor::gaveUp, this,
                [this] { showNotice(loc("NoServerAnswered")); });
    }
}

void HomeState::showNotice(const QString& text) {
    m_notice = text;
    // The number ties each clearing timer to its own notice. If a second notice comes 5 seconds
    // after the first, the first timer ends at 8 seconds, finds a newer number and leaves the
    // text; the second clears it at 13.
    const int generation = ++m_noticeGeneration;
    emit changed();
    getConfigs();
    fireAndForget(clearNoticeLater(generation), "home notice");
}

QCoro::Task<void> HomeState::clearNoticeLater(int generation) {
    QPointer<HomeState> self(this);
    // Long enough to be read; a message about the end of the connection stays until the next
    // connect, when the user has seen it.
    co_await m_services.delay(8000);
    if (!self || generation != m_noticeGeneration || !isConnected())
        co_return;
    m_notice.clear();
    emit changed();
}

HomeState::~HomeState() = default;

// Call this once per screen: a second call would connect the handlers again and run them twice for
// each signal.
void HomeState::open() {
    uPDATE(false);
    if (m_pageKey == screen::Signup)
        uPDATE(true);
    // The timer's first beat comes a second after its start; this call makes the first re-read
    // happen at once, as m_lastRefreshSecond is still 0.
    tick();
    m_ticker.start();
    // Without a QGuiApplication the cast gives null, and the screen runs without the lifecycle
    // watch.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &HomeState::applicationStateChanged);
    connect(&m_services.navigator, &Navigator::currentChanged, this, &HomeState::coverChanged);
    emit changed();
}

void HomeState::tick() {
    if (covered())
        return;
    const int64_t second = m_services.nowMs() / 1000;
    // Whole seconds are compared: after a re-read at second 100, second 105 is still too early and
    // 106 is due.
    if (second - m_lastRefreshSecond > 5) {
        // Marked before the re-read has finished, so a slow one is not started again on the
        // following beats.
        m_lastRefreshSecond = second;
        getConfigs();
    }
}

void HomeState::resumeTicker() {
    // The timer runs only with the window in front and no screen on top. Both callers update their
    // own flag before coming here, so whichever obstacle goes last starts it.
    if (m_ticker.isActive() || !m_appActive || m_paused)
        return;
    m_ticker.start();
    tick();
}

void HomeState::applicationStateChanged(Qt::ApplicationState state) {
    // Every state other than ApplicationActive counts as away, including a window that is visible
    // but inactive.
    m_appActive = state == Qt::ApplicationActive;
    if (m_appActive) {
        uPDATE(false);
        resumeTicker();
    } else {
        m_ticker.stop();
    }
    emit changed();
}

bool HomeState::covered() const {
    return m_services.navigator.isCovered(this);
}

void HomeState::coverChanged() {
    const bool paused = covered();
    // The navigator reports other changes of the top screen too; only going under or coming back
    // on top matters here.
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (paused) {
        m_ticker.stop();
    } else {
        // Back on top: what changed meanwhile shows at once.
        m_lastRefreshSecond = 0;
        resumeTicker();
    }
    emit changed();
}

QString HomeState::loc(const char* key) const {
    return m_services.localization.translate(QString::fromUtf8(key));
}

QString HomeState::automaticChoiceText() const {
    return loc("SelectServer") + QStringLiteral(" (") + loc("Automode") + QStringLiteral(")");
}

QString HomeState::subscriptionText() const {
    // Remaining test time goes before the subscription label; an empty label falls back to the
    // purchase text.
    if (m_testMinutes >= 1)
        return QString::number(m_testMinutes) + QLatin1Char(' ') + loc("Minutes");
    return m_subscriptionLabel.isEmpty() ? loc("BuyPremium") : m_subscriptionLabel;
}

QString HomeState::subscriptionIcon() const {
    return m_testMinutes >= 1 ? QStringLiteral("time.png") : QStringLiteral("king.png");
}

QString HomeState::subscriptionColour() const {
    // Blue is tested first, so remaining test time shows blue even for a subscriber.
    if (m_labelColor == QLatin1String("BLUE") || m_testMinutes >= 1)
        return QStringLiteral("blue");
    return m_subscriber == kTrue ? QStringLiteral("gold") : QStringLiteral("grey");
}

// The four keys describe one connection and go together. Without the id, the next re-read looks up
// the picked server instead of the connected one.
void HomeState::removeConnectedRecord() {
    PreferenceStore& store = m_services.store;
    store.remove(pref::kConnectedServerId);
    store.remove(pref::kConnectedServerName);
    store.remove(pref::kConnectedServerIcon);
    store.remove(pref::kConnectedServerConfig);
}

void HomeState::forcedRefresh() {
    // The outcome is ignored: unlike uPDATE(true), this neither retries nor touches the shared
    // retry count, and no re-read follows it directly.
    fireAndForget(runForcedUpdate(m_services.refresh, QPointer<QObject>(this)),
                  "home forced refresh");
}

void HomeState::openFromHome(const QString& name) {
    // The opened screen returns here by its page key.
    m_services.navigator.openOnTop(name, {{screenarg::PageKey, screen::Home}});
}

// ---- re-read ----

void HomeState::getConfigs() {
    fireAndForget(getConfigsFlow(), "home re-read");
}

// Works in four stages: ask the core, collect the input, let home::reRead decide, then act and
// publish. Nothing is awaited between the last question to the core and the decision, so the input
// is one consistent picture.
QCoro::Task<void> HomeState::getConfigsFlow() {
    QPointer<HomeState> self(this);
    VpnManager& bridge = m_services.vpn;
    const bool running = co_await bridge.isRunning();
    if (!self)
        co_return;
    const bool logInUse = co_await bridge.configCore().getLogStatus();
    // Under another screen nothing is done: its cards and its own refreshes stay undisturbed.
    if (!self || covered())
        co_return;

    PreferenceStore& store = m_services.store;
    home::ReReadInput in;
    // A document that cannot be read becomes an empty object, and the re-read still runs.
    in.document = configdoc::read(store).value_or(Json::object());
    in.pickedId = store.getString(pref::kCustomSelectedServer).value_or("");
    in.connectedId = store.getString(pref::kConnectedServerId).value_or("");
    if (running)
        m_startingUntil.reset();
    // A core that is not up yet counts as starting until the deadline: with a deadline of 10000, a
    // re-read at 9000 says starting and one at 10000 does not. A running core has already cleared
    // the deadline above.
    const bool starting = !running && m_startingUntil && m_services.nowMs() < *m_startingUntil;
    // Each lookup reads the stored document again: only the one the re-read will look at.
    if ((running || starting) && !in.connectedId.empty()) {
        // On the "Server" page neither entry is looked up while a connection is recorded; both
        // stay unset in the input.
        if (m_pageKey != screen::Server)
            in.connectedEntry = m_servers.getSelected(in.connectedId);
    } else if (!in.pickedId.empty()) {
        in.pickedEntry = m_servers.getSelected(in.pickedId);
    }
    in.trialNoticeShown = store.getString(pref::kTestedAlert).value_or("") == "true";
    in.noticeId = store.getString(pref::kNoticesId).value_or("");
    in.lastOfferedVersion = store.getInt(pref::kVersionId);
    in.running = running;
    in.starting = starting;
    in.logInUse = logInUse;
    in.nowSeconds = m_services.nowMs() / 1000;
    in.pageKey = m_pageKey.toStdString();
    in.ownVersion = m_ownVersion;
    // From here the results of the previous re-read go back in as input, and the new result
    // replaces them at the end.
    in.waiting = m_waiting == kTrue;
    in.labelColor = m_labelColor.toStdString();
    in.purchaseChannel = m_purchaseChannel.toStdString();
    in.trialConsumption = m_testConsumption.toStdString();
    in.alertOpen = m_alertOpen;
    in.trialEndRefreshed = m_services.counters.trialEndRefreshed;
    const home::ReReadResult out = home::reRead(in, [this](std::string_view key) {
        return m_services.localization
            .translate(QString::fromUtf8(key.data(), qsizetype(key.size())))
            .toStdString();
    });

    // Written back before the steps, so that it is kept even if the screen goes away while the
    // core stops.
    m_services.counters.trialEndRefreshed = out.trialEndRefreshed;

    using Kind = home::Step::Kind;
    // The steps run in the order given. Until the loop ends the fields still hold the previous
    // re-read's values, and a step that calls back into the screen sees those.
    for (const home::Step& step : out.steps) {
        if (step.kind == Kind::ForgetConnection) {
            removeConnectedRecord();
        } else if (step.kind == Kind::ForgetPick) {
            store.remove(pref::kCustomSelectedServer);
        } else if (step.kind == Kind::StopCore) {
            // The one step that is waited for: later steps begin only after the stop, and the
            // screen may have been closed or covered meanwhile.
            co_await bridge.sTOP();
            if (!self)
                co_return;
        } else if (step.kind == Kind::ReconnectLater) {
            // Started but not waited for, so the remaining steps and the field updates go on
            // before the reconnect is done.
            fireAndForget(reconnectAfterStop(), "home reconnect");
        } else if (step.kind == Kind::PressPower) {
            vpn();
        } else if (step.kind == Kind::ForcedRefresh) {
            forcedRefresh();
        } else if (step.kind == Kind::ReportOff) {
            report(QStringLiteral("OFF"), step.text);
        } else if (step.kind == Kind::StoreText) {
            store.setString(step.key, step.text);
        } else if (step.kind == Kind::StoreNumber) {
            store.setInt(step.key, step.number);
        } else if (step.kind == Kind::ShowAlert) {
            // Set before the call, because showAlert() takes it back when it has to drop the card.
            m_alertOpen = true;
            showAlert(q(step.button), q(step.text), q(step.icon), q(step.alertKind));
        } else if (step.kind == Kind::Warn) {
            qWarning().noquote() << q(step.text);
        }
    }

    m_subscriber = out.subscriber ? kTrue : kFalse;
    m_waiting = out.waiting ? kTrue : kFalse;
    m_labelColor = q(out.labelColor);
    m_payment = out.payment ? kTrue : kFalse;
    // No value means that the re-read has no verdict on the connection, and the shown state stays
    // as it is.
    if (out.connected)
        m_connected = *out.connected ? kTrue : kFalse;
    m_subscriptionLabel = q(out.subscriptionLabel);
    m_locationLabel = q(out.locationLabel);
    m_serverLabel = q(out.serverLabel);
    m_testMinutes = out.testMinutes;
    m_purchaseChannel = q(out.purchaseChannel);
    m_updateAddress = q(out.updateAddress);
    m_testConsumption = q(out.trialConsumption);
    m_reloadFlag = q(out.reloadFlag);
    m_logFlag = q(out.logFlag);
    emit changed();
}

// ---- alerts ----

void HomeState::showAlert(const QString& buttonText, const QString& message, const QString& icon,
                          const QString& kind) {
    // The card would replace the one of the screen on top (and with it that card's action).
    if (covered()) {
        // The re-read and the reload button set the flag before calling; left on for a dropped
        // card, it would tell the next re-read that an alert is open.
        m_alertOpen = false;
        emit changed();
        return;
    }
    DialogOptions options;
    options.slideMs = 850;
    // A "NORMAL" alert is left only through its button.
    const bool normal = kind == QLatin1String("NORMAL");
    options.barrierDismissible = !normal;
    options.blocksBack = normal;

    // The action runs when the button is pressed, possibly after this screen is gone, hence the
    // guarded pointer.
    QPointer<HomeState> self(this);
    DialogService::Action action;
    if (kind == QLatin1String("PREMIUM")) {
        // Checked again at the press: a re-read may have found a subscription, or purchases
        // switched off, while the card was open.
        action = [self] {
            if (self && self->m_subscriber != kTrue &&
                home::canBuy(self->m_payment == kTrue, self->m_purchaseChannel.toStdString()))
                self->openFromHome(screen::Package);
        };
    } else if (kind == QLatin1String("CONTACT")) {
        Navigator* navigator = &m_services.navigator;
        // Needs only the navigator, so it works even when this screen no longer exists.
        action = [navigator] { navigator->openOnTop(screen::Contact); };
    } else if (kind == QLatin1String("UPDATE")) {
        // The address is read at the press, so the latest re-read's value is the one opened.
        action = [self] {
            if (self && !self->m_updateAddress.isEmpty())
                fireAndForget(openAddress(&self->m_services.platform, self->m_updateAddress),
                              "open the update address");
        };
    }

    // Gives this card its own number, by which closeErrorAlertLater() tells it from a later one.
    ++m_alertGeneration;
    m_services.dialogs.showMessage(message, buttonText, icon, std::move(action), options);
    // The handler has to disconnect itself after one use, but its connection exists only once
    // connect() has returned; the shared holder lets the lambda reach it.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&m_services.dialogs, &DialogService::closed, this, [this, connection] {
        QObject::disconnect(*connection);
        m_alertOpen = false;
        emit changed();
    });
    emit changed();
}

// ---- refresh ----

void HomeState::uPDATE(bool force) {
    fireAndForget(updateFlow(force), "home refresh");
}

// A forced refresh that fails is repeated, while an unforced one goes on to the re-read whether or
// not it fetched anything.
QCoro::Task<void> HomeState::updateFlow(bool force) {
    QPointer<HomeState> self(this);
    // Held by the call: the screen may close while the refresh runs.
    const RefreshFn refresh = m_services.refresh;
    const bool fetched = co_await refresh(QPointer<QObject>(this), force);
    if (!self)
        co_return;
    // Shared by every home screen of the process.
    int& retries = m_services.counters.homeUpdateRetries;
    if (covered()) {
        // No repeated forced fetches under another screen; the re-read follows its return.
        retries = 0;
        co_return;
    }
    if (!fetched && force) {
        // The first failure and each retry count up to the limit: with 5 retries there are at most
        // six fetches in a row, then the count returns to 0 and no re-read is started.
        if (retries < kMaxUpdateRetries) {
            ++retries;
            // Starts a new coroutine and lets this one end, so the attempts follow one another
            // without nesting.
            uPDATE(true);
        } else {
            retries = 0;
        }
        co_return;
    }
    retries = 0;
    getConfigs();
}

void HomeState::uPDATEBUTTON() {
    fireAndForget(updateButtonFlow(), "home reload");
}

// One forced attempt without retries: success leads to a re-read, failure to a notice that closes
// itself.
QCoro::Task<void> HomeState::updateButtonFlow() {
    QPointer<HomeState> self(this);
    m_updating = true;
    emit changed();
    const RefreshFn refresh = m_services.refresh;
    const bool fetched = co_await refresh(QPointer<QObject>(this), true);
    if (!self)
        co_return;
    // Cleared on both outcomes, before the branch, so the reload mark does not stay on after a
    // failure.
    m_updating = false;
    emit changed();
    if (fetched) {
        getConfigs();
        co_return;
    }
    m_alertOpen = true;
    showAlert(loc("Confirm"), loc("MainError"), QStringLiteral("error_outline"),
              QStringLiteral("NORMAL"));
    // The number is read after showAlert() has raised it. If the card was dropped under another
    // screen, m_alertOpen is false and the timer closes nothing.
    fireAndForget(closeErrorAlertLater(m_alertGeneration), "home reload notice");
}

QCoro::Task<void> HomeState::closeErrorAlertLater(int generation) {
    QPointer<HomeState> self(this);
    co_await m_services.delay(kErrorAlertMs);
    // Only this notice: a card shown since then stays.
    if (self && m_alertOpen && m_alertGeneration == generation)
        m_services.dialogs.close();
}

// ---- navigation ----

void HomeState::willPop() {
    const qint64 now = m_services.nowMs();
    // A first request at 5000 sets the deadline to 6000: another at 5900 ends the program, while
    // one at 6000 or later only sets a new deadline.
    if (m_backDeadline && now < *m_backDeadline) {
        m_services.exitProcess(0);
        return;
    }
    m_backDeadline = now + kBackWindowMs;
}

void HomeState::openSubscription() {
    // A user whose payment is pending goes to the profile like a subscriber, not to the packages.
    // Before the first re-read the starting values, payment on and channel "N", lead to the
    // packages.
    if (m_subscriber == kTrue || m_waiting == kTrue) {
        openFromHome(screen::Profile);
    } else if (home::canBuy(m_payment == kTrue, m_purchaseChannel.toStdString())) {
        openFromHome(screen::Package);
    } else {
        showAlert(loc("Contactus"), loc("BuyDisabled"), QStringLiteral("error_outline"),
                  QStringLiteral("CONTACT"));
    }
}

// This and the openers below pass no page key, unlike openFromHome(). While the opened screen is
// on top, coverChanged() keeps the ticker stopped.
void HomeState::openLogs() {
    m_services.navigator.openOnTop(screen::Logs);
}

void HomeState::openMenu() {
    m_services.navigator.openOnTop(screen::Menu);
}

void HomeState::openLocation() {
    m_services.navigator.openOnTop(screen::Location);
}

void HomeState::openServers() {
    m_services.navigator.openOnTop(screen::Server);
}

#include "connection/screens/home_state.h"

#include <QDebug>
#include <QGuiApplication>
#include <QRandomGenerator>

#include "connection/refresh/send_server_status.h"
#include "connection/screens/home_rules.h"
#include "connection/vpn_manager.h"
#include "shell/app_language.h"
#include "shell/client_identity.h"
#include "shell/config_document.h"
#include "shell/filter.h"
#include "shell/fire_and_forget.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/text_codec.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"
#include "shell/ui/ui_platform.h"

namespace {

using Json = nlohmann::ordered_json;

const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

// Forced refreshes that failed in a row; every home screen of the process shares the count.
int g_updateRetries = 0;

// The retry limit after the first failed forced refresh.
constexpr int kMaxUpdateRetries = 5;
// Taps on the power button are ignored this long after each connect or disconnect.
constexpr qint64 kGuardMs = 1500;
// A second back request within this time ends the program.
constexpr qint64 kBackWindowMs = 1000;
// The reload button's error notice closes itself after this time.
constexpr qint64 kErrorAlertMs = 3000;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The shared services below outlive any one call; these hold them for the call's whole length,
// so that a screen closing meanwhile leaves them intact.
QCoro::Task<bool> runUpdate(std::shared_ptr<UpdateConfig> updater, QPointer<QObject> screen,
                            bool force) {
    co_return co_await updater->update(screen, force);
}

QCoro::Task<void> runForcedUpdate(std::shared_ptr<UpdateConfig> updater, QPointer<QObject> screen) {
    co_await updater->update(screen, true);
}

QCoro::Task<void> sendStatus(std::shared_ptr<SendServerStatus> sender, QPointer<QObject> screen,
                             QString status, QString serverId) {
    co_await sender->send(screen, status, serverId);
}

QCoro::Task<void> openAddress(UiPlatform* platform, QString url) {
    co_await platform->openUrl(url);
}

const Json* findById(const Json& doc, const std::string& id) {
    const auto it = doc.find("SERVERS");
    if (it == doc.end() || !it->is_array())
        return nullptr;
    for (const Json& entry : *it)
        if (entry.is_object() && servers::idOf(entry) == id)
            return &entry;
    return nullptr;
}

}  // namespace

HomeState::HomeState(ConnectionServices services, QString pageKey, QObject* parent,
                     std::string ownVersion)
    : QObject(parent),
      m_services(std::move(services)),
      m_servers(
          m_services.store, [now = m_services.nowMs] { return int64_t(now() / 1000); },
          [](size_t n) { return size_t(QRandomGenerator::global()->bounded(quint64(n))); }),
      m_update(std::make_shared<UpdateConfig>(m_services)),
      m_status(std::make_shared<SendServerStatus>(m_services)),
      m_ownVersion(ownVersion.empty() ? ClientIdentity::versionText() : std::move(ownVersion)),
      m_pageKey(std::move(pageKey)) {
    // The re-read is due every 6 seconds; a beat each second keeps it within a second of that
    // without a per-frame poll, and the timer stops while the window is away.
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &HomeState::tick);
}

HomeState::~HomeState() = default;

void HomeState::open() {
    uPDATE(false);
    if (m_pageKey == screen::Signup)
        uPDATE(true);
    tick();
    m_ticker.start();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &HomeState::applicationStateChanged);
    emit changed();
}

int HomeState::updateRetries() {
    return g_updateRetries;
}

void HomeState::tick() {
    const int64_t second = m_services.nowMs() / 1000;
    if (second - m_lastRefreshSecond > 5) {
        m_lastRefreshSecond = second;
        getConfigs();
    }
}

void HomeState::applicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
        uPDATE(false);
        if (!m_ticker.isActive()) {
            m_ticker.start();
            tick();
        }
    } else {
        m_ticker.stop();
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
    if (m_testMinutes >= 1)
        return QString::number(m_testMinutes) + QLatin1Char(' ') + loc("Minutes");
    return m_subscriptionLabel.isEmpty() ? loc("BuyPremium") : m_subscriptionLabel;
}

QString HomeState::subscriptionIcon() const {
    return m_testMinutes >= 1 ? QStringLiteral("time.png") : QStringLiteral("king.png");
}

QString HomeState::subscriptionColour() const {
    if (m_labelColor == QLatin1String("BLUE") || m_testMinutes >= 1)
        return QStringLiteral("blue");
    return m_subscriber == kTrue ? QStringLiteral("gold") : QStringLiteral("grey");
}

void HomeState::removeConnectedRecord() {
    PreferenceStore& store = m_services.store;
    store.remove(pref::kConnectedServerId);
    store.remove(pref::kConnectedServerName);
    store.remove(pref::kConnectedServerIcon);
    store.remove(pref::kConnectedServerConfig);
}

void HomeState::report(const QString& status, const std::string& serverId) {
    fireAndForget(sendStatus(m_status, QPointer<QObject>(this), status, q(serverId)),
                  "home status report");
}

void HomeState::forcedRefresh() {
    fireAndForget(runForcedUpdate(m_update, QPointer<QObject>(this)), "home forced refresh");
}

void HomeState::openFromHome(const QString& name) {
    // The opened screen returns here by its page key.
    m_services.navigator.openOnTop(name, {{screenarg::PageKey, screen::Home}});
}

// ---- re-read ----

void HomeState::getConfigs() {
    fireAndForget(getConfigsFlow(), "home re-read");
}

QCoro::Task<void> HomeState::getConfigsFlow() {
    QPointer<HomeState> self(this);
    VpnManager& bridge = m_services.vpn;
    const bool running = co_await bridge.isRunning();
    if (!self)
        co_return;
    const bool logInUse = co_await bridge.configCore().getLogStatus();
    if (!self)
        co_return;

    PreferenceStore& store = m_services.store;
    const Json doc = configdoc::read(store).value_or(Json::object());
    const Json& user = configdoc::section(doc, "USER");
    const Json& main = configdoc::section(doc, "MAIN_CONFIG");
    const std::string custom = store.getString(pref::kCustomSelectedServer).value_or("");
    const std::string connectedId = store.getString(pref::kConnectedServerId).value_or("");
    const home::Translate translate = [this](std::string_view key) {
        return m_services.localization
            .translate(QString::fromUtf8(key.data(), qsizetype(key.size())))
            .toStdString();
    };

    QString subscriptionLabel = loc("BuyPremium");
    QString locationLabel = loc("Location");
    QString serverLabel = automaticChoiceText();

    const home::Subscription sub = home::subscription(user, translate);
    if (sub.subscriber) {
        subscriptionLabel = q(sub.label);
        m_subscriber = kTrue;
    } else {
        if (sub.pending) {
            subscriptionLabel = q(sub.label);
            m_labelColor = QStringLiteral("BLUE");
            m_waiting = kTrue;
        }
        m_subscriber = kFalse;
    }
    m_payment = configdoc::text(main, "PAYMENT") == "ACTIVE" ? kTrue : kFalse;

    if (running && !connectedId.empty()) {
        if (m_pageKey == screen::Server) {
            // Another server was picked while connected: stop, then connect to the pick.
            removeConnectedRecord();
            co_await bridge.sTOP();
            if (!self)
                co_return;
            m_connected = kFalse;
            fireAndForget(reconnectAfterStop(), "home reconnect");
        } else {
            const Json entry = m_servers.getSelected(connectedId);
            if (entry.empty() || configdoc::text(entry, "status") != "active") {
                store.remove(pref::kCustomSelectedServer);
                vpn();
            } else {
                serverLabel = locationLabel = q(home::recordText(entry, "name"));
                m_connected = kTrue;
            }
        }
    } else if (!custom.empty()) {
        const Json entry = m_servers.getSelected(custom);
        if (!entry.empty() && !home::recordText(entry, "name").empty())
            serverLabel = q(home::recordText(entry, "name"));
        m_connected = kFalse;
    } else if (!running) {
        m_connected = kFalse;
    }

    int minutes = 0;
    const int64_t testTime = home::decimal(home::recordText(user, "TEST_TIME")).value_or(0);
    if (!sub.subscriber && testTime > 0) {
        const int64_t now = m_services.nowMs() / 1000;
        const std::string recorded = store.getString(pref::kConnectedServerId).value_or("");
        if (testTime > now - 30) {
            minutes = home::testMinutes(testTime, now);
            if (store.getString(pref::kTestedAlert).value_or("") != "true") {
                store.setString(pref::kTestedAlert, "true");
                std::string amount;
                if (const auto bytes = home::decimal(m_testConsumption.toStdString()))
                    amount = Filter::getFileSizeString(*bytes);
                if (m_testConsumption.isEmpty() || m_testConsumption == QLatin1String("0"))
                    amount.clear();
                // One card is shown at a time, so the notices below wait for the next re-read
                // instead of covering this one.
                m_alertOpen = true;
                showAlert(
                    loc("Confirm"),
                    q(home::testedAlertText(loc("TestedAlert").toStdString(), minutes, amount)),
                    QStringLiteral("timer"), QStringLiteral("NORMAL"));
            }
        } else if (!running || recorded.empty()) {
            forcedRefresh();
        } else {
            const Json* entry = findById(doc, recorded);
            if (entry && configdoc::text(*entry, "type") == "test") {
                // The test period is over: a test server may no longer be used.
                removeConnectedRecord();
                store.remove(pref::kCustomSelectedServer);
                co_await bridge.sTOP();
                if (!self)
                    co_return;
                m_connected = kFalse;
                locationLabel = loc("Location");
                serverLabel = automaticChoiceText();
            }
            forcedRefresh();
        }
    }

    if (!m_alertOpen && configdoc::text(main, "NOTICES_STATUS") == "ACTIVE") {
        const std::string noticeId = home::recordText(main, "NOTICES_ID");
        if (store.getString(pref::kNoticesId).value_or("") != noticeId) {
            const auto decoded = textcodec::base64Decode(configdoc::text(main, "NOTICES_TEXT"));
            if (decoded) {
                m_alertOpen = true;
                store.setString(pref::kNoticesId, noticeId);
                showAlert(loc("Confirm"), q(textcodec::sanitizeUtf8(*decoded)),
                          QStringLiteral("notifications"), QStringLiteral("NORMAL"));
            } else {
                qWarning() << "home: the notice text is not Base64; not shown";
            }
        }
    }

    if (!m_alertOpen) {
        const auto offer = home::versionToOffer(configdoc::text(main, "VERSION"), m_ownVersion,
                                                store.getInt(pref::kVersionId));
        if (offer) {
            m_alertOpen = true;
            store.setInt(pref::kVersionId, *offer);
            showAlert(loc("UpdateNow"), loc("VersionText"), QStringLiteral("system_update"),
                      QStringLiteral("UPDATE"));
        }
    }

    m_subscriptionLabel = subscriptionLabel;
    m_locationLabel = locationLabel;
    m_serverLabel = serverLabel;
    m_testMinutes = minutes;
    m_purchaseChannel = q(configdoc::text(user, "ICN", m_purchaseChannel.toStdString()));
    m_updateAddress = q(configdoc::text(main, "U_WINDOWS"));
    m_testConsumption = q(home::recordText(user, "TEST_CONSUM"));
    m_reloadFlag = q(configdoc::text(user, "SHOWRELOAD", "N"));
    m_logFlag = logInUse ? QStringLiteral("Y") : QStringLiteral("N");
    emit changed();
}

QCoro::Task<void> HomeState::reconnectAfterStop() {
    QPointer<HomeState> self(this);
    co_await m_services.delay(kGuardMs);
    if (!self)
        co_return;
    vpn();
    m_pageKey.clear();
    emit changed();
}

// ---- power button ----

void HomeState::vpn() {
    fireAndForget(vpnFlow(), "home connect action");
}

QCoro::Task<void> HomeState::vpnFlow() {
    if (!m_ready)
        co_return;
    m_ready = false;
    emit changed();
    QPointer<HomeState> self(this);

    Outcome outcome = Outcome::Done;
    try {
        outcome = co_await vpnSteps();
    } catch (const std::exception& e) {
        // The action ends where the bridge failed; the button still comes back after the guard.
        qWarning() << "home: connect action failed:" << e.what();
        outcome = Outcome::Failed;
    }
    if (!self || outcome == Outcome::Gone || outcome == Outcome::Stopped)
        co_return;
    if (outcome == Outcome::Done)
        getConfigs();
    co_await m_services.delay(kGuardMs);
    if (!self)
        co_return;
    m_ready = true;
    emit changed();
}

QCoro::Task<HomeState::Outcome> HomeState::vpnSteps() {
    QPointer<HomeState> self(this);
    VpnManager& bridge = m_services.vpn;
    PreferenceStore& store = m_services.store;
    const Json doc = configdoc::read(store).value_or(Json::object());
    const std::string custom = store.getString(pref::kCustomSelectedServer).value_or("");
    const bool vip = configdoc::text(configdoc::section(doc, "USER"), "VIP") == "TRUE";

    const bool running = co_await bridge.isRunning();
    if (!self)
        co_return Outcome::Gone;

    if (running) {
        if (custom.empty())
            m_serverLabel = automaticChoiceText();
        m_locationLabel = loc("Location");
        m_connected = kFalse;
        emit changed();
        co_await bridge.sTOP();
        if (!self)
            co_return Outcome::Gone;
        const std::string id = store.getString(pref::kConnectedServerId).value_or("");
        removeConnectedRecord();
        if (!id.empty())
            report(QStringLiteral("OFF"), id);
        co_return Outcome::Done;
    }

    const bool permitted = co_await bridge.checkPermission();
    if (!self)
        co_return Outcome::Gone;
    if (!permitted) {
        m_ready = true;
        emit changed();
        const bool added = co_await bridge.addPermission();
        if (!self)
            co_return Outcome::Gone;
        if (added)
            vpn();
        co_return Outcome::Done;
    }

    const bool network = co_await m_services.platform.hasNetwork();
    if (!self)
        co_return Outcome::Gone;
    if (!network) {
        showAlert(loc("Confirm"), loc("NoInternetErr"), QStringLiteral("wifi_off"),
                  QStringLiteral("NORMAL"));
        m_ready = true;
        emit changed();
        co_return Outcome::Stopped;
    }

    const Json server = m_servers.getSelectedForConnect();
    if (!server.empty()) {
        const std::string name = home::recordText(server, "name");
        m_serverLabel = m_locationLabel = q(name);
        m_connected = kTrue;
        emit changed();
        store.setString(pref::kConnectedServerId, home::recordText(server, "id"));
        store.setString(pref::kConnectedServerName, name);
        store.setString(pref::kConnectedServerIcon, home::recordText(server, "icon"));
        store.setString(pref::kConnectedServerConfig, home::recordText(server, "config"));
        store.setString(pref::kConnectedServerCore, home::recordText(server, "core"));
        co_await bridge.sTART(QPointer<QObject>(this));
        if (!self)
            co_return Outcome::Gone;
        const std::string id = store.getString(pref::kConnectedServerId).value_or("");
        if (!id.empty())
            report(QStringLiteral("ON"), id);
        co_return Outcome::Done;
    }

    const home::Alert alert = home::noServerAlert(vip, m_waiting == kTrue, m_payment == kTrue,
                                                  m_purchaseChannel.toStdString());
    showAlert(loc(alert.buttonKey.c_str()), loc(alert.messageKey.c_str()),
              QStringLiteral("error_outline"), q(alert.kind));
    co_return Outcome::Done;
}

// ---- alerts ----

void HomeState::showAlert(const QString& buttonText, const QString& message, const QString& icon,
                          const QString& kind) {
    DialogOptions options;
    options.slideMs = 850;
    // A "NORMAL" alert is left only through its button.
    const bool normal = kind == QLatin1String("NORMAL");
    options.barrierDismissible = !normal;
    options.blocksBack = normal;

    QPointer<HomeState> self(this);
    DialogService::Action action;
    if (kind == QLatin1String("PREMIUM")) {
        action = [self] {
            if (self && self->m_subscriber != kTrue &&
                home::canBuy(self->m_payment == kTrue, self->m_purchaseChannel.toStdString()))
                self->openFromHome(screen::Package);
        };
    } else if (kind == QLatin1String("CONTACT")) {
        Navigator* navigator = &m_services.navigator;
        action = [navigator] { navigator->openOnTop(screen::Contact); };
    } else if (kind == QLatin1String("UPDATE")) {
        action = [self] {
            if (self && !self->m_updateAddress.isEmpty())
                fireAndForget(openAddress(&self->m_services.platform, self->m_updateAddress),
                              "open the update address");
        };
    }

    ++m_alertGeneration;
    m_services.dialogs.showMessage(message, buttonText, icon, std::move(action), options);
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

QCoro::Task<void> HomeState::updateFlow(bool force) {
    QPointer<HomeState> self(this);
    const bool fetched = co_await runUpdate(m_update, QPointer<QObject>(this), force);
    if (!self)
        co_return;
    if (!fetched && force) {
        if (g_updateRetries < kMaxUpdateRetries) {
            ++g_updateRetries;
            uPDATE(true);
        } else {
            g_updateRetries = 0;
        }
        co_return;
    }
    g_updateRetries = 0;
    getConfigs();
}

void HomeState::uPDATEBUTTON() {
    fireAndForget(updateButtonFlow(), "home reload");
}

QCoro::Task<void> HomeState::updateButtonFlow() {
    QPointer<HomeState> self(this);
    m_updating = true;
    emit changed();
    const bool fetched = co_await runUpdate(m_update, QPointer<QObject>(this), true);
    if (!self)
        co_return;
    m_updating = false;
    emit changed();
    if (fetched) {
        getConfigs();
        co_return;
    }
    m_alertOpen = true;
    showAlert(loc("Confirm"), loc("MainError"), QStringLiteral("error_outline"),
              QStringLiteral("NORMAL"));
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
    if (m_backDeadline && now < *m_backDeadline) {
        m_services.exitProcess(0);
        return;
    }
    m_backDeadline = now + kBackWindowMs;
}

void HomeState::openSubscription() {
    if (m_subscriber == kTrue || m_waiting == kTrue) {
        openFromHome(screen::Profile);
    } else if (home::canBuy(m_payment == kTrue, m_purchaseChannel.toStdString())) {
        openFromHome(screen::Package);
    } else {
        showAlert(loc("Contactus"), loc("BuyDisabled"), QStringLiteral("error_outline"),
                  QStringLiteral("CONTACT"));
    }
}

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

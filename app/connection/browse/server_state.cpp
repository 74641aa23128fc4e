/*
 * Keeps the server list current and carries out the user's choice. getConfigs reads the stored
 * document, pings and choice into the members, and rebuild turns them into cards and announces
 * them with listChanged. The ticker, the refreshes and the return to the foreground all end in
 * getConfigs, while a tap on a group goes straight to rebuild. A choice is stored first and, when
 * a connection is running, followed by a switch to the home screen. The coroutines hold a QPointer
 * to this object and check it after waiting, because the screen can be gone by then.
 */
#include "connection/browse/server_state.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>

#include "connection/browse/flag_cache.h"
#include "connection/browse/server_rows.h"
#include "connection/vpn_manager.h"
#include "shell/config_document.h"
#include "shell/fire_and_forget.h"
#include "shell/preference_store.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"

namespace {

// The server list's ticker wakes this often; the re-read itself is at most once in 6 seconds.
constexpr int kTickMs = 1000;

}  // namespace

// The services parameter has been moved from once m_services is set, so the later initialisers
// read m_services; this relies on it being declared before m_servers and m_alert. The clock given
// to m_servers turns milliseconds into whole seconds. The flag cache may be null.
ServerState::ServerState(ConnectionServices services, std::shared_ptr<FlagCache> flags,
                         QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_flags(std::move(flags)),
      m_servers(m_services.store, [now = m_services.nowMs] { return int64_t(now() / 1000); }),
      m_alert(m_services) {
    connect(&m_alert, &RefreshAlert::openChanged, this, &ServerState::alertOpenChanged);
    if (m_flags) {
        m_flags->forgetFailures();
        connect(m_flags.get(), &FlagCache::changed, this, &ServerState::flagRevisionChanged);
    }
    m_ticker.setInterval(kTickMs);
    connect(&m_ticker, &QTimer::timeout, this, &ServerState::tick);
    // The cast gives null when the application object is not a QGuiApplication; the list then
    // works without the foreground refresh.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        resumed();
                });
}

ServerState::~ServerState() = default;

bool ServerState::isEmpty() const {
    return serverrows::isEmptyList(m_groups);
}

int ServerState::flagRevision() const {
    return m_flags ? m_flags->revision() : 0;
}

// The image names are the ones serverrows::badgeImages puts on the rows, so a badge added there
// needs an entry here to be explained.
QVariantList ServerState::guideRows() {
    const char* rows[][2] = {{"half.png", "InternalServer"}, {"xray.png", "Core1"},
                             {"sing.png", "Core2"},          {"free.png", "FreeServer"},
                             {"time.png", "TestServer"},     {"vip.png", "VipServer"}};
    QVariantList list;
    for (const auto& row : rows)
        list.append(QVariantMap{{QStringLiteral("image"), QString::fromLatin1(row[0])},
                                {QStringLiteral("key"), QString::fromLatin1(row[1])}});
    return list;
}

// The stored data is shown at once, without waiting for the refresh, which reads it again when it
// finishes.
void ServerState::start() {
    getConfigs();
    fireAndForget(uPDATE(), "server list refresh");
    m_ticker.start();
}

void ServerState::tick() {
    // With a last read in second 100, second 105 is still too early and 106 reads again. Any call
    // to getConfigs restarts this wait.
    if (m_services.nowMs() / 1000 > m_lastRefreshSecond + 5)
        getConfigs();
}

void ServerState::resumed() {
    fireAndForget(uPDATE(), "server list refresh");
}

void ServerState::getConfigs() {
    m_lastRefreshSecond = m_services.nowMs() / 1000;
    PreferenceStore& store = m_services.store;
    const Json doc = configdoc::read(store).value_or(Json::object());
    const std::string url = store.getString(pref::kUrl).value_or("");
    const std::optional<std::string> custom = store.getString(pref::kCustomSelectedServer);
    const Json pings = m_servers.storedPingList();

    // A missing or malformed SERVERS value becomes an empty array, so the grouping below still
    // runs.
    const Json& entries =
        doc.contains("SERVERS") && doc["SERVERS"].is_array() ? doc["SERVERS"] : Json::array();
    m_groups = m_servers.getAllActiveExpended(entries, pings);
    m_imageBase = QString::fromStdString(url);
    m_reloadFlag =
        QString::fromStdString(configdoc::text(configdoc::section(doc, "USER"), "SHOWRELOAD", "N"));

    // A stored choice that checkSelected rejects is dropped and the list returns to "0", the
    // automatic mode. With nothing stored, m_chosenId keeps its present value.
    if (custom) {
        if (m_servers.checkSelected(*custom)) {
            m_chosenId = QString::fromStdString(*custom);
        } else {
            m_chosenId = QStringLiteral("0");
            store.remove(pref::kCustomSelectedServer);
        }
    }
    rebuild();
}

// Set m_groups, m_openGroup and m_chosenId before calling this: the cards are computed from them
// here, and listChanged is also the notification for the properties that expose them.
void ServerState::rebuild() {
    m_cards = serverrows::buildCards(m_groups, m_openGroup.toStdString(), m_chosenId.toStdString());
    emit listChanged();
}

// The state is looked up in the cards because a group can be expanded without being m_openGroup.
// With m_openGroup empty and the chosen server in group A, A is expanded; tapping it stores
// "null", which closes it and, not being empty, stops it from expanding again by itself.
void ServerState::toggleGroup(const QString& name) {
    bool expanded = false;
    for (const QVariant& card : std::as_const(m_cards)) {
        const QVariantMap map = card.toMap();
        if (map.value(QStringLiteral("name")).toString() == name)
            expanded = map.value(QStringLiteral("expanded")).toBool();
    }
    m_openGroup = expanded ? QStringLiteral("null") : name;
    rebuild();
}

void ServerState::pick(const QString& id) {
    fireAndForget(setCustomSelectedServer(id), "server choice");
}

// The id is taken by value because the coroutine outlives the caller's reference once it suspends.
QCoro::Task<void> ServerState::setCustomSelectedServer(QString id) {
    QPointer<ServerState> self(this);
    ConnectionServices services = m_services;
    const std::optional<std::string> previous =
        services.store.getString(pref::kCustomSelectedServer);
    const bool running = co_await services.vpn.isRunning();
    if (!self)
        co_return;

    bool numeric = false;
    const qlonglong number = id.toLongLong(&numeric);
    // The numeric flag matters: toLongLong also returns 0 for text that is no number, and such an
    // id must be treated as a server, not as automatic mode.
    if (numeric && number < 1) {
        // Automatic mode: the running connection stays where it is.
        services.store.remove(pref::kCustomSelectedServer);
        m_chosenId = id;
        rebuild();
        // Going home is needed only when a server had been chosen before; if the mode was already
        // automatic, nothing changes for the connection.
        if (running && previous && !previous->empty())
            co_await returnHome(QString());
        co_return;
    }
    const std::string chosen = id.toStdString();
    // Picking the stored server again, or one that checkSelected refuses, leaves the store, the
    // list and the connection untouched.
    if ((previous && *previous == chosen) || !m_servers.checkSelected(chosen))
        co_return;
    services.store.setString(pref::kCustomSelectedServer, chosen);
    m_chosenId = id;
    rebuild();
    // Home stops the connection and connects to the new choice.
    if (running)
        co_await returnHome(screen::Server);
}

// Waits half a second before leaving, and does nothing if this screen has gone in the meantime.
QCoro::Task<void> ServerState::returnHome(QString reason) {
    QPointer<ServerState> self(this);
    Navigator& navigator = m_services.navigator;
    co_await m_services.delay(500);
    if (self)
        navigator.replaceAll(screen::Home, {{screenarg::Reason, reason}});
}

QCoro::Task<void> ServerState::uPDATE() {
    QPointer<ServerState> self(this);
    // The copy lives in the coroutine, so the callable stays valid even if this object is
    // destroyed during the wait.
    RefreshFn refresh = m_services.refresh;
    if (refresh)
        co_await refresh(QPointer<QObject>(this), false);
    // The result of the refresh is ignored: the list is read again whether or not anything new was
    // stored.
    if (self)
        self->getConfigs();
}

// The forced refresh behind the reload button. Unlike uPDATE it reports failure: a false result or
// an exception shows the alert and leaves the list as it is. A second call while one is running
// returns at once.
QCoro::Task<void> ServerState::uPDATEBUTTON() {
    QPointer<ServerState> self(this);
    if (m_updating || !m_services.refresh)
        co_return;
    RefreshFn refresh = m_services.refresh;
    m_updating = true;
    emit updatingChanged();
    bool stored = false;
    try {
        stored = co_await refresh(QPointer<QObject>(this), true);
    } catch (...) {
        stored = false;  // the card below tells the user; the busy mark must not stick
    }
    // This comes after the catch, so both outcomes pass it before a member is touched.
    if (!self)
        co_return;
    m_updating = false;
    emit updatingChanged();
    if (stored)
        getConfigs();
    else
        m_alert.show();
}

void ServerState::reload() {
    fireAndForget(uPDATEBUTTON(), "server list reload");
}

void ServerState::showDataAlert() {
    if (m_guideOpen)
        return;
    m_guideOpen = true;
    emit guideOpenChanged();
}

void ServerState::closeDataAlert() {
    if (!m_guideOpen)
        return;
    m_guideOpen = false;
    emit guideOpenChanged();
}

void ServerState::goHome() {
    m_services.navigator.replaceAll(screen::Home);
}

// No slash is added between the parts, so m_imageBase has to end with one. Without a cache, an
// icon or a base the placeholder is returned and nothing is requested.
QString ServerState::flagSource(const QString& icon) const {
    if (!m_flags || icon.isEmpty() || m_imageBase.isEmpty())
        return FlagCache::placeholder();
    return m_flags->source(m_imageBase + QStringLiteral("Libs/Flag/") + icon);
}

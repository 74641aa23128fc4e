/*
 * Shows the end of the core's log and keeps it current while following. start() runs open(), which
 * takes the initial follow state from the core, reads once and then starts the ticker; after that
 * tick() begins a read when the clock reaches a new second, and a return to the foreground begins
 * one directly. getConfigs() gets the path from the core, has it clear the log, and passes the
 * file through logtail, with m_skip carried from read to read.
 */
#include "connection/browse/logs_state.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>

#include "connection/browse/log_tail.h"
#include "connection/config_core.h"
#include "connection/vpn_manager.h"
#include "shell/app_language.h"
#include "shell/config_document.h"
#include "shell/fire_and_forget.h"
#include "shell/localization_service.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"
#include "shell/ui/ui_platform.h"

namespace {

// Shorter than the one-second read rhythm, so a new second is noticed within about a quarter of a
// second.
constexpr int kTickMs = 250;
constexpr int kNoticeMs = 2000;

}  // namespace

// m_alert is built from the member because the parameter has already been moved from.
LogsState::LogsState(ConnectionServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_alert(m_services) {
    connect(&m_alert, &RefreshAlert::openChanged, this, &LogsState::alertOpenChanged);
    m_ticker.setInterval(kTickMs);
    connect(&m_ticker, &QTimer::timeout, this, &LogsState::tick);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        resumed();
                });
}

void LogsState::start() {
    fireAndForget(open(), "log viewer");
}

QCoro::Task<void> LogsState::open() {
    QPointer<LogsState> self(this);
    const auto doc = configdoc::read(m_services.store);
    // With no document an empty object stands in. That temporary lives to the end of the
    // statement, so the section may refer into it.
    m_reloadFlag = QString::fromStdString(configdoc::text(
        configdoc::section(doc.value_or(configdoc::Json::object()), "USER"), "SHOWRELOAD", "N"));
    emit reloadVisibleChanged();
    ConfigCore& core = m_services.vpn.configCore();
    const bool inUse = co_await core.getLogStatus();
    if (!self)
        co_return;
    m_following = inUse;
    emit followingChanged();
    co_await getConfigs();
    // Started after the first read, so no tick can run into it.
    if (self)
        self->m_ticker.start();
}

void LogsState::tick() {
    const qint64 second = m_services.nowMs() / 1000;
    // The second compared is the one in which the last read began; m_reading also holds ticks back
    // while the core is still answering.
    if (second == m_lastReadSecond || m_reading)
        return;
    fireAndForget(getConfigs(), "log read");
}

void LogsState::resumed() {
    // Skips the checks in tick(), so the view catches up without waiting for a new second.
    fireAndForget(getConfigs(), "log read");
}

void LogsState::setLines(const QStringList& lines) {
    if (lines == m_lines.lines())
        return;
    m_lines.setLines(lines);
    emit linesChanged();
}

QCoro::Task<void> LogsState::getConfigs() {
    // While paused, the lines on display stay as they are.
    if (!m_following)
        co_return;
    QPointer<LogsState> self(this);
    m_lastReadSecond = m_services.nowMs() / 1000;
    m_reading = true;
    ConfigCore& core = m_services.vpn.configCore();
    std::string path;
    try {
        path = co_await core.getConfigPath();
        // Awaited so that what is read below never exceeds the cap.
        co_await core.clearConfig();
    } catch (...) {
        // Left set, the flag would make every later tick return early.
        if (self)
            self->m_reading = false;
        throw;
    }
    if (!self)
        co_return;
    m_reading = false;
    // The lines are replaced by what was read, in place; a read that fails (no file, not
    // UTF-8) leaves the display empty until one succeeds.
    QFile file(QString::fromStdString(path));
    const std::optional<logtail::Tail> tail =
        file.open(QIODevice::ReadOnly) ? logtail::read(file.readAll(), m_skip) : std::nullopt;
    if (!tail) {
        setLines({});
        co_return;
    }
    m_skip = tail->nextSkip;
    setLines(tail->lines);
}

QCoro::Task<void> LogsState::toggleFollow() {
    QPointer<LogsState> self(this);
    const bool inUse = co_await m_services.vpn.configCore().getLogStatus();
    // While the core reports its log as off, the button changes nothing.
    if (!self || !inUse)
        co_return;
    m_following = !m_following;
    emit followingChanged();
}

void LogsState::followButton() {
    fireAndForget(toggleFollow(), "log follow");
}

// Does not touch the shown lines itself; they change with the next read, if following.
QCoro::Task<void> LogsState::clearLog() {
    co_await m_services.vpn.configCore().forceClearConfig();
}

void LogsState::clearButton() {
    fireAndForget(clearLog(), "log clear");
}

void LogsState::_copyToClipboard(const QString& line) {
    m_services.platform.copyText(line);
    m_notice = m_services.localization.translate(QStringLiteral("Copied"));
    // Keeps the part before the underscore: "fa_IR" becomes "fa".
    const QString language = m_services.language.locale().section(QLatin1Char('_'), 0, 0).toLower();
    m_noticeFont = (language == QLatin1String("fa") || language == QLatin1String("ar"))
                       ? QStringLiteral("yekanbakh")
                       : QString();
    emit noticeChanged();
    // Each copy raises the generation, so an older wait cannot hide a newer notice: with copies at
    // 0 and 1500 ms, the wait ending at 2000 finds generation 2 instead of 1 and does nothing, and
    // the notice goes at 3500.
    fireAndForget(hideNoticeLater(++m_noticeGeneration), "copied notice");
}

QCoro::Task<void> LogsState::hideNoticeLater(int generation) {
    QPointer<LogsState> self(this);
    co_await m_services.delay(kNoticeMs);
    if (!self || self->m_noticeGeneration != generation)
        co_return;
    self->m_notice.clear();
    emit self->noticeChanged();
}

QCoro::Task<void> LogsState::uPDATEBUTTON() {
    QPointer<LogsState> self(this);
    // A second press during an update, or a missing refresh function, does nothing.
    if (m_updating || !m_services.refresh)
        co_return;
    // The copy lives in the coroutine, so the function stays valid if this object goes while it
    // runs.
    RefreshFn refresh = m_services.refresh;
    m_updating = true;
    emit updatingChanged();
    bool stored = false;
    try {
        stored = co_await refresh(QPointer<QObject>(this), true);
    } catch (...) {
        // An exception counts as nothing stored and ends in the alert.
        stored = false;
    }
    if (!self)
        co_return;
    m_updating = false;
    emit updatingChanged();
    if (stored)
        co_await getConfigs();
    else
        m_alert.show();
}

void LogsState::reload() {
    fireAndForget(uPDATEBUTTON(), "log reload");
}

void LogsState::goHome() {
    m_services.navigator.replaceAll(screen::Home);
}

void LogsState::willPop() {
    goHome();
}

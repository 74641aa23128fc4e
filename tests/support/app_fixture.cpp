/*
 * Builds the services in dependency order over one temporary folder and takes them down so that
 * leftover coroutines can finish. The store comes first, the identity is built on it, the service
 * client and the VPN manager on the identity, and the ping configuration asks the VPN manager
 * whether it is running. services() bundles these same objects with callbacks that capture the
 * fixture, so the bundle must not outlive it.
 */
#include "app_fixture.h"

#include "connection/refresh/update_config.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>

namespace {

// Even a zero-length timer fires from the event loop, so the caller is suspended once and other
// queued work can run before it resumes.
QCoro::Task<void> nextTurn() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

}  // namespace

AppFixture::AppFixture(Options options)
    : language(options.locale),
      localization(qEnvironmentVariable("TOVREN_SOURCE_DIR") + QStringLiteral("/assets/lang")),
      idSource(options.deviceId),
      realDelays(options.realDelays),
      arguments(options.arguments) {
    store = std::make_unique<PreferenceStore>(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("cache"));
    host.cacheDir = (dir.path() + QStringLiteral("/cache")).toStdString();
    localization.load(language.locale());
    guardBackRequest(navigator, busy, dialogs);
    QObject::connect(&language, &AppLanguage::localeChanged, &localization,
                     [this] { localization.load(language.locale()); });
    // Captured by value, because `options` ends with the constructor. The first callback follows
    // later language changes, while this one stays at the starting locale.
    const std::string locale = options.locale.toStdString();
    identity = std::make_unique<ClientIdentity>(
        *store, idSource, DeviceInfo{"Debian GNU/Linux", "12", "", "tester", "testbox", ""},
        [this] { return language.locale().toStdString(); }, [locale] { return locale; });
    TransportOptions transport = options.transport;
    transport.extraCaCertificates += options.caCertificates;
    service = std::make_unique<ServiceClient>(*identity, transport);
    vpn = std::make_unique<VpnManager>(messenger, *store, *identity, [this](std::string_view key) {
        return localization.translate(QString::fromUtf8(key.data(), qsizetype(key.size())))
            .toStdString();
    });
    ping = std::make_unique<PingConfig>(*store, [this]() { return vpn->isRunning(); });
}

AppFixture::~AppFixture() {
    // Screens go before the services they hold references to. Tasks a screen left running (a
    // status report, a retry) then get a moment to see that their screen is gone and end while
    // the services they use still exist.
    navigator.clear();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A member, not a capturing coroutine lambda: the lambda object may be gone before the wait ends.
QCoro::Task<void> AppFixture::delayFor(qint64 ms) {
    // Recorded before the wait, so a test can see a delay that is still pending.
    delays.push_back(ms);
    if (realDelays) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(std::chrono::milliseconds(ms));
        co_await timer;
    } else {
        // The clock moves before the suspension: from 1'800'000'000'000 a delay of 60000 gives
        // 1'800'000'060'000, and whatever runs before the caller resumes already sees it.
        now += ms;
        co_await nextTurn();
    }
}

ConnectionServices AppFixture::services() {
    ConnectionServices built{
        AppServices{
            *store,
            language,
            localization,
            navigator,
            dialogs,
            busy,
            *service,
            *identity,
            platform,
            [this] { return now; },
            [this](qint64 ms) { return delayFor(ms); },
            [this](int code) { exitCode = code; },
            arguments,
            counters,
            {},
        },
        *vpn,
        *ping,
    };
    // Filled last, because configRefresh takes the bundle with the other services in place. A
    // test's own refresh has to be set before this call.
    built.refresh = refresh ? refresh : configRefresh(built);
    return built;
}

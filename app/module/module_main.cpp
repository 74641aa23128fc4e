// The UI module's entry point: builds the services, fixes the window, settles the language and
// shows the root view with its first screen.

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDateTime>
#include <QGuiApplication>
#include <QInputMethod>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>
#include <memory>
#include <optional>

#include "connection/connection_services.h"
#include "connection/ping_config.h"
#include "connection/refresh/connection_end.h"
#include "connection/refresh/update_config.h"
#include "connection/supervisor/connection_supervisor.h"
#include "connection/vpn_manager.h"
#include "lifecycle_channel.h"
#include "method_channel.h"
#include "module/inspector.h"
#include "module/plugin_platform.h"
#include "module/qml_registration.h"
#include "module/window_setup.h"
#include "plugin_channels.h"
#include "shell/app_language.h"
#include "shell/client_identity.h"
#include "shell/device_info.h"
#include "shell/fire_and_forget.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/service_client.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"
#include "view_module.h"

using namespace viewhost;

namespace {

QCoro::Task<void> sleepFor(qint64 ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(std::chrono::milliseconds(ms));
    co_await timer;
}

TransportOptions transportFrom(const QStringList& arguments) {
    QString error;
    TransportOptions options = TransportOptions::fromArguments(arguments, &error);
    if (!error.isEmpty())
        qWarning() << error;
    return options;
}

// Everything the module keeps alive, owned by the view.
class AppModule : public QObject {
public:
    AppModule(ModuleContext& context, QStringList arguments)
        : QObject(&context.view()),
          m_context(context),
          m_arguments(std::move(arguments)),
          m_store(PreferenceStore::defaultDirectory(m_arguments)),
          m_language(QString(), this),
          m_localization(QString::fromStdString(context.assetsPath()) + "/assets/lang", this),
          m_navigator(this),
          m_dialogs(this),
          m_busy(this),
          m_deviceSource(context.messenger()),
          m_identity(
              m_store, m_deviceSource, currentDeviceInfo(),
              [this] { return m_language.locale().toStdString(); },
              [] { return QLocale::system().name().toStdString(); }),
          m_service(m_identity, transportFrom(m_arguments)),
          m_vpn(context.messenger(), m_store, m_identity,
                [this](std::string_view key) {
                    return m_localization
                        .translate(QString::fromUtf8(key.data(), qsizetype(key.size())))
                        .toStdString();
                }),
          m_ping(m_store, [this] { return m_vpn.isRunning(); }),
          m_platform(context.messenger()),
          m_events(context.messenger(), plugins::kWindowManagerEventsChannel),
          m_lifecycle(context.messenger(), lifecycle::kChannel) {
        guardBackRequest(m_navigator, m_busy, m_dialogs);
    }
    ~AppModule() override {
        m_events.setMethodCallHandler(nullptr);
        m_lifecycle.setMethodCallHandler(nullptr);
        m_navigator.clear();
    }

    int start() {
        const QString assets = QString::fromStdString(m_context.assetsPath()) + "/assets";
        registerFonts(assets + "/fonts");

        m_language.fetchLocale(m_store);
        m_localization.load(m_language.locale());
        // The window's engine carries the interface language too: the host words its own
        // messages (the tray's) in it.
        QQmlEngine* engine = m_context.view().engine();
        engine->setUiLanguage(m_language.locale());
        connect(&m_language, &AppLanguage::localeChanged, this, [this, engine] {
            m_localization.load(m_language.locale());
            engine->setUiLanguage(m_language.locale());
        });

        ConnectionServices services{
            AppServices{
                m_store,
                m_language,
                m_localization,
                m_navigator,
                m_dialogs,
                m_busy,
                m_service,
                m_identity,
                m_platform,
                [] { return QDateTime::currentMSecsSinceEpoch(); },
                [](qint64 ms) { return sleepFor(ms); },
                [](int code) { QCoreApplication::exit(code); },
                m_arguments,
                m_counters,
                {},
            },
            m_vpn,
            m_ping,
        };
        services.refresh = configRefresh(services);
        m_supervisor = new ConnectionSupervisor(services, {}, this);
        services.supervisor = m_supervisor;
        m_services.emplace(services);
        // The host ends the program (its cores already stopped): the connection is reported off
        // and forgotten, within the host's wait for the answer.
        m_lifecycle.setMethodCallHandler(
            [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
                if (call.method != lifecycle::kEnding) {
                    result->notImplemented();
                    return;
                }
                fireAndForget(endOfProgram(std::move(result)), "end of the program");
            });
        registerApp(*engine, services, assets);
        // Plugins loaded on first use (the embedded browser) lie beside this module.
        engine->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/data/qml"));

        QQuickView& view = m_context.view();
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setColor(QColor(0x3B, 0x3A, 0x48));
        view.setSource(QUrl(kRootView));
        if (view.status() != QQuickView::Ready) {
            for (const auto& error : view.errors())
                qWarning() << error.toString();
            return 1;
        }
        const qsizetype at = m_arguments.indexOf(QStringLiteral("--inspector"));
        if (at >= 0 && at + 1 < m_arguments.size()) {
            auto* inspector = new Inspector(services, view, this);
            if (!inspector->listen(m_arguments.at(at + 1)))
                return 1;
        }
        m_navigator.replaceAll(screen::SplashScreen);
        fireAndForget(windowsetup::apply(m_context.messenger()), "window set-up");
        fireAndForget(rootStart(), "root start");
        m_supervisor->start();
        return 0;
    }

private:
    // The first screen is the splash unless a connection core already runs (the interface was
    // reloaded while connected): then it is the home screen.
    QCoro::Task<void> rootStart() {
        const bool running = co_await m_vpn.isRunning();
        if (running)
            m_navigator.replaceAll(screen::Home);
        else
            connectionend::clearLeftoverRecord(*m_services, this);
        // Closing and minimising are the host's: it hides the window where the tray icon can
        // bring it back, and otherwise ends the program (close) or leaves it minimised.
        m_events.setMethodCallHandler(
            [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->success(); });
        if (QInputMethod* input = QGuiApplication::inputMethod())
            input->hide();
    }

    QCoro::Task<void> endOfProgram(std::unique_ptr<MethodResult> result) {
        // A little under the host's wait, so the answer still reaches it.
        constexpr qint64 kMarginMs = 150;
        // The cores are already stopped: that is the end, not a connection to mend.
        if (m_supervisor)
            m_supervisor->standDown();
        if (m_services)
            co_await connectionend::atProgramEnd(*m_services, this,
                                                 lifecycle::kEndingWaitMs - kMarginMs);
        result->success();
    }

    ModuleContext& m_context;
    QStringList m_arguments;
    PreferenceStore m_store;
    AppLanguage m_language;
    LocalizationService m_localization;
    Navigator m_navigator;
    DialogService m_dialogs;
    BusyOverlay m_busy;
    BridgeDeviceIdSource m_deviceSource;
    ClientIdentity m_identity;
    ServiceClient m_service;
    VpnManager m_vpn;
    PingConfig m_ping;
    PluginPlatform m_platform;
    MethodChannel m_events;
    MethodChannel m_lifecycle;
    ProcessCounters m_counters;
    std::optional<AppServices> m_services;
    ConnectionSupervisor* m_supervisor = nullptr;
};

}  // namespace

extern "C" Q_DECL_EXPORT int tovren_module_abi_version() {
    return kModuleAbiVersion;
}

extern "C" Q_DECL_EXPORT int tovren_module_main(ModuleContext* context) {
    QStringList arguments;
    for (const std::string& arg : context->arguments())
        arguments.append(QString::fromStdString(arg));
    auto* module = new AppModule(*context, arguments);
    return module->start();
}

// The UI module's entry point: fixes the window, settles the language and shows the root view.

#include <QCoreApplication>
#include <QDateTime>
#include <QQmlEngine>
#include <QQuickView>
#include <memory>

#include "app_language.h"
#include "app_services.h"
#include "dialog_service.h"
#include "fire_and_forget.h"
#include "localization_service.h"
#include "method_channel.h"
#include "navigator.h"
#include "plugin_channels.h"
#include "preference_store.h"
#include "qml_registration.h"
#include "select_lang_state.h"
#include "view_module.h"
#include "window_setup.h"

using namespace viewhost;

namespace {

// Everything the module keeps alive, owned by the view.
class AppModule : public QObject {
public:
    AppModule(ModuleContext& context, const QString& profileDir)
        : QObject(&context.view()),
          m_context(context),
          m_store(profileDir),
          m_language(QString(), this),
          m_localization(QString::fromStdString(context.assetsPath()) + "/assets/lang", this),
          m_navigator(this),
          m_dialogs(this),
          m_events(context.messenger(), plugins::kWindowManagerEventsChannel) {}
    ~AppModule() override { m_events.setMethodCallHandler(nullptr); }

    int start() {
        const QString assets = QString::fromStdString(m_context.assetsPath()) + "/assets";
        registerFonts(assets + "/fonts");

        m_language.fetchLocale(m_store);
        m_localization.load(m_language.locale());
        connect(&m_language, &AppLanguage::localeChanged, this,
                [this] { m_localization.load(m_language.locale()); });

        const AppServices services{m_store,
                                   m_language,
                                   m_localization,
                                   m_navigator,
                                   m_dialogs,
                                   [] { return QDateTime::currentMSecsSinceEpoch(); },
                                   [](int code) { QCoreApplication::exit(code); }};
        m_navigator.registerScreen("SelectLang", QUrl("qrc:/tovren/qml/SelectLang.qml"),
                                   [services] { return new SelectLangState(services); });

        registerQmlServices(m_navigator, m_localization, m_dialogs, assets, this);

        // Minimising hides the window like closing does; the tray icon brings it back.
        m_events.setMethodCallHandler(
            [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
                result->success();
                if (call.method == "minimize")
                    fireAndForget(hide(), "hiding the window");
            });

        QQuickView& view = m_context.view();
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setColor(QColor(0x3B, 0x3A, 0x48));
        view.setSource(QUrl("qrc:/tovren/qml/APP.qml"));
        if (view.status() != QQuickView::Ready) {
            for (const auto& error : view.errors())
                qWarning() << error.toString();
            return 1;
        }
        m_navigator.replaceAll("SelectLang");
        fireAndForget(windowsetup::apply(m_context.messenger()), "window set-up");
        return 0;
    }

private:
    QCoro::Task<void> hide() {
        MethodChannel wm(m_context.messenger(), plugins::kWindowManagerChannel);
        co_await wm.invokeMethod("hide");
    }

    ModuleContext& m_context;
    PreferenceStore m_store;
    AppLanguage m_language;
    LocalizationService m_localization;
    Navigator m_navigator;
    DialogService m_dialogs;
    MethodChannel m_events;
};

}  // namespace

extern "C" Q_DECL_EXPORT int tovren_module_abi_version() {
    return kModuleAbiVersion;
}

extern "C" Q_DECL_EXPORT int tovren_module_main(ModuleContext* context) {
    QStringList arguments;
    for (const std::string& arg : context->arguments())
        arguments.append(QString::fromStdString(arg));
    auto* module = new AppModule(*context, PreferenceStore::defaultDirectory(arguments));
    return module->start();
}

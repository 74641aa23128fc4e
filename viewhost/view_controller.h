#pragma once

#include <QLibrary>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "binary_messenger.h"
#include "plugin_registry.h"
#include "view_module.h"

class QQuickView;

namespace viewhost {

// Where the engine finds the UI module and its assets, and what the module is given to start.
struct ProjectDescription {
    QString assetsPath;  // <program folder>/data/viewhost_assets
    QString modulePath;  // <program folder>/data/app.so
    std::vector<std::string> arguments;

    // Paths are taken relative to the program's own folder, never the current folder, so the
    // program finds its module and assets wherever it is started from.
    static ProjectDescription forProgramFolder(const QString& programFolder,
                                               std::vector<std::string> arguments);
};

// The engine side of the view: owns the view (a QQuickView that is also the top-level window),
// the messenger and the plugin registry, loads the UI module and runs its entry point.
class ViewController final : private ModuleContext {
public:
    ViewController(QSize clientSize, ProjectDescription project);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Loads the module library and looks up its entry points; nothing of the module runs yet.
    // False when the file is missing, cannot be loaded, lacks an entry point or was built for
    // another ABI version; errorString() then says which.
    bool loadModule();
    // Runs the module's entry point (once). False when it reports failure.
    bool runModule();
    const QString& errorString() const { return m_error; }

    QQuickView& view() override { return *m_view; }
    BinaryMessenger& messenger() override { return *m_messenger; }
    EnginePluginRegistry& pluginRegistry() { return *m_plugins; }
    const ProjectDescription& project() const { return m_project; }

    void addNextFrameCallback(std::function<void()> callback) override;

private:
    PluginRegistry& plugins() override { return *m_plugins; }
    const std::vector<std::string>& arguments() const override { return m_project.arguments; }
    std::string assetsPath() const override { return m_project.assetsPath.toStdString(); }

    void armFrameWatch();
    void renderHiddenFrame(QObject* watch);
    void runFrameCallbacks(QObject* watch);

    ProjectDescription m_project;
    // Declared in the order they are needed: destroyed plugins first, then the view (and the
    // module objects that are its children), then the messenger they all talk through.
    std::unique_ptr<QueuedMessenger> m_messenger;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<EnginePluginRegistry> m_plugins;

    QLibrary m_library;
    ModuleMainFunction m_main = nullptr;
    bool m_ran = false;
    QString m_error;

    std::vector<std::function<void()>> m_frameCallbacks;
    // Connections of one frame watch; deleting it ends the watch.
    std::unique_ptr<QObject> m_frameWatch;
};

}  // namespace viewhost

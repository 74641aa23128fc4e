#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "view_module.h"

class QQuickWindow;

namespace viewhost {

// A host-side plugin: whatever it needs lives in the object; the registrar keeps it alive as long
// as the view.
class Plugin {
public:
    virtual ~Plugin() = default;
};

// What one plugin gets from the engine when it registers.
class PluginRegistrar {
public:
    PluginRegistrar(std::string name, BinaryMessenger& messenger, QQuickWindow& window)
        : m_name(std::move(name)), m_messenger(messenger), m_window(window) {}

    const std::string& name() const { return m_name; }
    BinaryMessenger& messenger() { return m_messenger; }
    QQuickWindow& window() { return m_window; }

    // Hands the plugin object to the registrar, which keeps it until the engine goes.
    void addPlugin(std::unique_ptr<Plugin> plugin) { m_plugins.push_back(std::move(plugin)); }

private:
    std::string m_name;
    BinaryMessenger& m_messenger;
    QQuickWindow& m_window;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
};

class EnginePluginRegistry final : public PluginRegistry {
public:
    EnginePluginRegistry(BinaryMessenger& messenger, QQuickWindow& window)
        : m_messenger(messenger), m_window(window) {}
    ~EnginePluginRegistry();

    // The registrar for `name`, created on first use; names keep the order of first use.
    PluginRegistrar& registrarForPlugin(const std::string& name);

    std::vector<std::string> pluginNames() const override;
    bool hasPlugin(const std::string& name) const override;

private:
    BinaryMessenger& m_messenger;
    QQuickWindow& m_window;
    std::vector<std::unique_ptr<PluginRegistrar>> m_registrars;
};

}  // namespace viewhost

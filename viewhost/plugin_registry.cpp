/*
 * Keeps one registrar per plugin name in order of first request, and searches that short list
 * linearly for lookups.
 */
#include "plugin_registry.h"

namespace viewhost {

EnginePluginRegistry::~EnginePluginRegistry() {
    // Later plugins may lean on earlier ones: release them in reverse order.
    while (!m_registrars.empty())
        m_registrars.pop_back();
}

PluginRegistrar& EnginePluginRegistry::registrarForPlugin(const std::string& name) {
    for (auto& registrar : m_registrars) {
        if (registrar->name() == name)
            return *registrar;
    }
    // Registrars are held by pointer, so references handed out earlier stay valid when the vector
    // grows. Asking again for a known name returns the same registrar with its plugins.
    m_registrars.push_back(std::make_unique<PluginRegistrar>(name, m_messenger, m_window));
    return *m_registrars.back();
}

std::vector<std::string> EnginePluginRegistry::pluginNames() const {
    std::vector<std::string> names;
    names.reserve(m_registrars.size());
    for (const auto& registrar : m_registrars)
        names.push_back(registrar->name());
    return names;
}

bool EnginePluginRegistry::hasPlugin(const std::string& name) const {
    for (const auto& registrar : m_registrars) {
        if (registrar->name() == name)
            return true;
    }
    return false;
}

}  // namespace viewhost

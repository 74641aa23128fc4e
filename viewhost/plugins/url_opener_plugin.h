#pragma once

#include <QString>
#include <QUrl>

#include "method_channel.h"
#include "plugin_registry.h"

namespace viewhost::plugins {

// Whether the opener hands `url` on to the system: addresses come from the service's document,
// so only web pages, e-mail and the support channels' applications are opened; a file:, a
// command-running or an unknown scheme is refused.
bool isOpenableUrl(const QUrl& url);

// Opens addresses with the system's handler (the browser for web pages).
class UrlOpenerPlugin final : public Plugin {
public:
    explicit UrlOpenerPlugin(BinaryMessenger& messenger);
    ~UrlOpenerPlugin() override;
    static void registerWith(PluginRegistrar& registrar);

private:
    MethodChannel m_channel;
};

}  // namespace viewhost::plugins

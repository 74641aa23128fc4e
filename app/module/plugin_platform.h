#pragma once

#include "shell/ui/ui_platform.h"

namespace viewhost {
class BinaryMessenger;
}

// The desktop served through the host's plugins (connectivity, URL opener, window manager) and
// Qt itself (network interfaces, clipboard).
class PluginPlatform final : public UiPlatform {
public:
    explicit PluginPlatform(viewhost::BinaryMessenger& messenger) : m_messenger(messenger) {}

    QCoro::Task<bool> hasNetwork() override;
    QStringList activeInterfaceNames() override;
    QCoro::Task<bool> openUrl(QString url) override;
    void copyText(const QString& text) override;
    QCoro::Task<void> hideWindow() override;
    bool windowActive() override;

private:
    viewhost::BinaryMessenger& m_messenger;
};

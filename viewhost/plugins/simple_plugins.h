#pragma once

#include "method_channel.h"
#include "plugin_registry.h"

namespace viewhost::plugins {

// The messaging core is registered so the module finds the plugin it expects, but the desktop
// program configures no messaging app: initialisation answers with no apps.
class MessagingCorePlugin final : public Plugin {
public:
    explicit MessagingCorePlugin(BinaryMessenger& messenger);
    ~MessagingCorePlugin() override;
    static void registerWith(PluginRegistrar& registrar);

private:
    MethodChannel m_channel;
};

// Desktop programs are not asked for run-time permissions: every permission counts as granted.
class PermissionsPlugin final : public Plugin {
public:
    explicit PermissionsPlugin(BinaryMessenger& messenger);
    ~PermissionsPlugin() override;
    static void registerWith(PluginRegistrar& registrar);

private:
    MethodChannel m_channel;
};

// The displays and the pointer position, in logical pixels.
class ScreenPlugin final : public Plugin {
public:
    explicit ScreenPlugin(BinaryMessenger& messenger);
    ~ScreenPlugin() override;
    static void registerWith(PluginRegistrar& registrar);

private:
    MethodChannel m_channel;
};

}  // namespace viewhost::plugins

#pragma once

// The contract between the host program and the UI module it loads from data/app.so.
//
// The module is a shared library built with the same compiler and Qt as the host. It exports two
// C functions (mark them Q_DECL_EXPORT), looked up by name when the host starts:
//
//   extern "C" int tovren_module_abi_version(void);
//       Returns viewhost::kModuleAbiVersion as the module was compiled. A module built against
//       another version of this header is refused before anything of it runs.
//
//   extern "C" int tovren_module_main(viewhost::ModuleContext* context);
//       The module's entry point, called once on the main thread after the host has registered
//       its plugins and the bridge channel, before the event loop runs. Return 0 when the module
//       has started (it may go on asynchronously on the event loop); anything else ends the
//       program with exit code 1. `context` stays valid until the event loop has ended.
//
// The library is never unloaded. Objects the module creates should be children of the view (so
// they go with it) or be released on QCoreApplication::aboutToQuit.

#include <functional>
#include <string>
#include <vector>

#include "binary_messenger.h"

class QQuickView;

namespace viewhost {

inline constexpr int kModuleAbiVersion = 1;

inline constexpr char kModuleAbiVersionSymbol[] = "tovren_module_abi_version";
inline constexpr char kModuleMainSymbol[] = "tovren_module_main";

// What the host registered, by plugin name, in registration order. Each plugin is reached through
// the method channels named in plugin_channels.h.
class PluginRegistry {
public:
    virtual std::vector<std::string> pluginNames() const = 0;
    virtual bool hasPlugin(const std::string& name) const = 0;

protected:
    ~PluginRegistry() = default;
};

// Everything the host hands to the module. Only virtual calls cross the library boundary, so the
// module needs no host symbol.
class ModuleContext {
public:
    // The messenger shared by the host and the module: the bridge channel and the plugin channels.
    virtual BinaryMessenger& messenger() = 0;
    virtual PluginRegistry& plugins() = 0;
    // The top-level window. It is hidden until the module's first frame has been drawn; the
    // module puts its QML into it (QQuickView::setSource, or items under contentItem()).
    virtual QQuickView& view() = 0;
    // The program's command-line arguments without the program name, as UTF-8. An argument
    // that was not valid text is an empty string in its place.
    virtual const std::vector<std::string>& arguments() const = 0;
    // Absolute UTF-8 path of the assets folder (data/viewhost_assets beside the program).
    virtual std::string assetsPath() const = 0;
    // Runs `callback` once on the main thread after the view has drawn its next frame. While the
    // view is hidden that frame is drawn off screen as soon as the view has content.
    virtual void addNextFrameCallback(std::function<void()> callback) = 0;

protected:
    ~ModuleContext() = default;
};

using ModuleAbiVersionFunction = int (*)();
using ModuleMainFunction = int (*)(ModuleContext* context);

}  // namespace viewhost

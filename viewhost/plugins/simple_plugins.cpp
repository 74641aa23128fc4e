/*
 * Three plugins that each answer calls on a channel of their own: the messaging core and
 * permissions reply with fixed answers, while the screen plugin reads displays and pointer from Qt
 * at the time of the call. Each constructor installs a handler that picks its branch by method
 * name and answers through the MethodResult it owns, and each destructor takes the handler off
 * again. The handlers capture nothing, so no state passes from one call to the next. registerWith
 * builds the plugin on the registrar's messenger and moves its ownership to the registrar.
 */
#include "simple_plugins.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "plugin_args.h"
#include "plugin_channels.h"

namespace viewhost::plugins {

MessagingCorePlugin::MessagingCorePlugin(BinaryMessenger& messenger)
    : m_channel(messenger, kMessagingCoreChannel) {
    m_channel.setMethodCallHandler(
        [](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            if (call.method == "initializeCore")
                result->success(EncodableList{});
            else
                result->notImplemented();
        });
}

MessagingCorePlugin::~MessagingCorePlugin() {
    m_channel.setMethodCallHandler(nullptr);
}

void MessagingCorePlugin::registerWith(PluginRegistrar& registrar) {
    registrar.addPlugin(std::make_unique<MessagingCorePlugin>(registrar.messenger()));
}

PermissionsPlugin::PermissionsPlugin(BinaryMessenger& messenger)
    : m_channel(messenger, kPermissionsChannel) {
    m_channel.setMethodCallHandler(
        [](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            if (call.method == "checkPermissionStatus") {
                if (!stringArgument(call, "permission"))
                    return badArguments(*result, "permission must be a text");
                result->success("granted");
            } else if (call.method == "requestPermissions") {
                const EncodableValue* asked = argument(call, "permissions");
                const auto* list = asked ? asked->getIf<EncodableList>() : nullptr;
                if (!list)
                    return badArguments(*result, "permissions must be a list of texts");
                EncodableMap answer;
                // The reply goes out only after the whole list has passed: one entry that is not a
                // text refuses the call, and the entries already put in `answer` are dropped. An
                // empty list gives an empty map.
                for (const EncodableValue& permission : *list) {
                    if (!permission.is<std::string>())
                        return badArguments(*result, "permissions must be a list of texts");
                    answer.set(permission, "granted");
                }
                result->success(answer);
            } else if (call.method == "openAppSettings") {
                result->success(false);
            } else {
                result->notImplemented();
            }
        });
}

PermissionsPlugin::~PermissionsPlugin() {
    m_channel.setMethodCallHandler(nullptr);
}

void PermissionsPlugin::registerWith(PluginRegistrar& registrar) {
    registrar.addPlugin(std::make_unique<PermissionsPlugin>(registrar.messenger()));
}

namespace {

// Callers also pass Qt's integer sizes, which convert implicitly, so a width of 1920 goes out as a
// floating-point number and not as an int.
EncodableMap sizeMap(const QSizeF& size) {
    return EncodableMap{{"width", size.width()}, {"height", size.height()}};
}

EncodableMap pointMap(const QPointF& point) {
    return EncodableMap{{"x", point.x()}, {"y", point.y()}};
}

// The full size comes from geometry(), the visible part from availableGeometry(), which leaves out
// space reserved by the desktop. A 1920x1080 screen at the origin with a 40 high bar on top gives
// visiblePosition 0,40 and visibleSize 1920x1040. A screen that reports no model shows its name()
// instead, which also serves as the id.
EncodableMap displayMap(const QScreen& screen) {
    const QRect available = screen.availableGeometry();
    return EncodableMap{
        {"id", screen.name().toStdString()},
        {"name", (screen.model().isEmpty() ? screen.name() : screen.model()).toStdString()},
        {"size", sizeMap(screen.geometry().size())},
        {"visiblePosition", pointMap(available.topLeft())},
        {"visibleSize", sizeMap(available.size())},
        {"scaleFactor", screen.devicePixelRatio()},
    };
}

}  // namespace

ScreenPlugin::ScreenPlugin(BinaryMessenger& messenger) : m_channel(messenger, kScreenChannel) {
    m_channel.setMethodCallHandler(
        [](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            if (call.method == "getPrimaryDisplay") {
                const QScreen* primary = QGuiApplication::primaryScreen();
                if (!primary)
                    return result->error("no-display", "no display is attached");
                result->success(displayMap(*primary));
            } else if (call.method == "getAllDisplays") {
                EncodableList displays;
                // The primary display goes first and the loop skips it, so it is listed once. With
                // no display attached the answer is an empty list, where getPrimaryDisplay answers
                // with an error.
                const QScreen* primary = QGuiApplication::primaryScreen();
                if (primary)
                    displays.emplace_back(displayMap(*primary));
                for (const QScreen* screen : QGuiApplication::screens()) {
                    if (screen != primary)
                        displays.emplace_back(displayMap(*screen));
                }
                result->success(displays);
            } else if (call.method == "getCursorScreenPoint") {
                result->success(pointMap(QCursor::pos()));
            } else {
                result->notImplemented();
            }
        });
}

ScreenPlugin::~ScreenPlugin() {
    m_channel.setMethodCallHandler(nullptr);
}

void ScreenPlugin::registerWith(PluginRegistrar& registrar) {
    registrar.addPlugin(std::make_unique<ScreenPlugin>(registrar.messenger()));
}

}  // namespace viewhost::plugins

/*
 * Puts the window into its fixed size and place by a series of plugin calls. The apply coroutine
 * first brings the window back to its normal state, then asks for displays and cursor, computes
 * the position, and sizes, shows and locks the window. Plugin answers are loosely typed maps, so
 * small helpers read them and turn anything missing into zero.
 */
#include "module/window_setup.h"

#include "method_channel.h"
#include "plugin_channels.h"

using viewhost::EncodableList;
using viewhost::EncodableMap;
using viewhost::EncodableValue;
using viewhost::MethodChannel;

namespace windowsetup {
namespace {

// Plugins send sizes as doubles but may send whole numbers.
double number(const EncodableValue* value) {
    // Null means the field was absent; it reads as 0, like a value of another type.
    if (!value)
        return 0;
    if (const auto* d = value->getIf<double>())
        return *d;
    if (const auto* i = value->getIf<int32_t>())
        return *i;
    if (const auto* l = value->getIf<int64_t>())
        return double(*l);
    return 0;
}

// Accepts a null map and returns null for it, so lookups can be nested without checks between
// them.
const EncodableValue* field(const EncodableValue* map, const char* key) {
    const auto* m = map ? map->getIf<EncodableMap>() : nullptr;
    return m ? m->find(key) : nullptr;
}

EncodableValue pair(const char* a, double x, const char* b, double y) {
    EncodableMap map;
    map.set(std::string(a), x);
    map.set(std::string(b), y);
    return map;
}

EncodableValue flag(const char* key, bool value) {
    EncodableMap map;
    map.set(std::string(key), value);
    return map;
}

}  // namespace

std::vector<QRectF> visibleAreas(const EncodableValue& displays) {
    std::vector<QRectF> areas;
    const auto* list = displays.getIf<EncodableList>();
    if (!list)
        return areas;
    for (const EncodableValue& display : *list) {
        const EncodableValue* pos = field(&display, "visiblePosition");
        const EncodableValue* size = field(&display, "visibleSize");
        // A display without these fields still gets an entry, an empty rectangle at 0,0, so the
        // order and number of displays are kept.
        areas.emplace_back(number(field(pos, "x")), number(field(pos, "y")),
                           number(field(size, "width")), number(field(size, "height")));
    }
    return areas;
}

QPointF centredPosition(const std::vector<QRectF>& areas, QPointF pointer) {
    if (areas.empty())
        return {0, 0};
    // Stays the choice when the pointer is in no visible area, for example over a taskbar.
    QRectF area = areas.front();
    for (const QRectF& candidate : areas) {
        if (candidate.contains(pointer)) {
            area = candidate;
            break;
        }
    }
    // For an area at 0,0 of 1920 x 1040 this gives x = (1920 - 360) / 2 = 780 and y = (1040 - 600)
    // / 2 = 220. The area's own origin is added so that a second display works too.
    return {area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - kHeight) / 2};
}

QCoro::Task<void> apply(viewhost::BinaryMessenger& messenger) {
    MethodChannel wm(messenger, viewhost::plugins::kWindowManagerChannel);
    MethodChannel screen(messenger, viewhost::plugins::kScreenChannel);

    // These states are left first, so that the size and position below apply to a normal window.
    if (co_await wm.invokeMethod<bool>("isFullScreen"))
        co_await wm.invokeMethod("setFullScreen", flag("fullScreen", false));
    if (co_await wm.invokeMethod<bool>("isMaximized"))
        co_await wm.invokeMethod("unmaximize");
    if (co_await wm.invokeMethod<bool>("isMinimized"))
        co_await wm.invokeMethod("restore");

    const EncodableValue displays = co_await screen.invokeMethod("getAllDisplays");
    const EncodableValue cursor = co_await screen.invokeMethod("getCursorScreenPoint");
    const QPointF pointer(number(field(&cursor, "x")), number(field(&cursor, "y")));
    const QPointF position = centredPosition(visibleAreas(displays), pointer);

    const EncodableValue size = pair("width", kWidth, "height", kHeight);
    co_await wm.invokeMethod("setSize", size);
    co_await wm.invokeMethod("setPosition", pair("x", position.x(), "y", position.y()));
    // Equal minimum and maximum pin the window to this one size.
    co_await wm.invokeMethod("setMinimumSize", size);
    co_await wm.invokeMethod("setMaximumSize", size);
    co_await wm.invokeMethod("setSkipTaskbar", flag("skip", false));
    co_await wm.invokeMethod("show");
    co_await wm.invokeMethod("focus");
    co_await wm.invokeMethod("setResizable", flag("resizable", false));
}

}  // namespace windowsetup

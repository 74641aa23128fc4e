#pragma once

#include <QCoroTask>
#include <QPointF>
#include <QRectF>
#include <vector>

namespace viewhost {
class BinaryMessenger;
class EncodableValue;
}  // namespace viewhost

namespace windowsetup {

inline constexpr double kWidth = 360;
inline constexpr double kHeight = 600;

// The visible areas of the displays, primary first, as the screen plugin reports them.
std::vector<QRectF> visibleAreas(const viewhost::EncodableValue& displays);

// Top-left of a window of the fixed size centred in the visible area of the display that holds
// `pointer`; the primary display (the first) when none holds it.
QPointF centredPosition(const std::vector<QRectF>& areas, QPointF pointer);

// Sizes, centres, fixes and shows the window through the window-manager and screen plugins.
QCoro::Task<void> apply(viewhost::BinaryMessenger& messenger);

}  // namespace windowsetup

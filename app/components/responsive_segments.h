#pragma once

#include <optional>
#include <string>
#include <vector>

// Breakpoint segments of the responsive wrapper and the scale rule derived from them: plain
// functions over plain values, so the wrapper view only has to apply what they compute.
namespace responsive {

// Declaration order is the enumeration's order; ranks for sorting are separate.
enum class ResponsiveBreakpointBehavior { RESIZE, AUTOSCALE, AUTOSCALEDOWN, TAG };

const char* behaviorName(ResponsiveBreakpointBehavior behavior);

struct ResponsiveBreakpoint {
    double breakpoint = 0;  // width in logical pixels
    std::optional<std::string> name;
    ResponsiveBreakpointBehavior behavior = ResponsiveBreakpointBehavior::RESIZE;

    bool isTag() const { return behavior == ResponsiveBreakpointBehavior::TAG; }
    bool operator==(const ResponsiveBreakpoint&) const = default;
};

// A tag only contributes its name; any other breakpoint replaces `self`.
ResponsiveBreakpoint merge(const ResponsiveBreakpoint& self, const ResponsiveBreakpoint& other);

struct ResponsiveBreakpointSegment {
    double breakpoint = 0;  // width at which the segment starts
    ResponsiveBreakpointBehavior segmentType = ResponsiveBreakpointBehavior::RESIZE;
    ResponsiveBreakpoint responsiveBreakpoint;  // whose rules apply inside the segment

    bool isTag() const { return segmentType == ResponsiveBreakpointBehavior::TAG; }
    bool operator==(const ResponsiveBreakpointSegment&) const = default;
};

ResponsiveBreakpointSegment merge(const ResponsiveBreakpointSegment& self,
                                  const ResponsiveBreakpointSegment& other);

namespace ResponsiveUtils {
// Negative, zero or positive like a three-way compare: width ascending, then behaviour rank
// (every scaling behaviour ranks 0, a tag 1), so a tag sorts after a breakpoint at its width.
// Widths are expected to be finite.
int breakpointComparator(const ResponsiveBreakpoint& a, const ResponsiveBreakpoint& b);
}  // namespace ResponsiveUtils

// The breakpoint that governs widths below the first configured one.
ResponsiveBreakpoint defaultBreakpoint(double minWidth, bool defaultScale);

// Ordered segment list covering [0, inf); never empty.
std::vector<ResponsiveBreakpointSegment> getBreakpointSegments(
    std::vector<ResponsiveBreakpoint> breakpoints, const ResponsiveBreakpoint& defaultBreakpoint);

// The last segment starting at or below `width`; nullopt when there is none.
std::optional<ResponsiveBreakpointSegment> activeSegment(
    const std::vector<ResponsiveBreakpointSegment>& segments, double width);

struct EdgeInsets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// What the wrapper reads from its surroundings.
struct MediaValues {
    double devicePixelRatio = 1;
    double width = 0;
    double height = 0;
    EdgeInsets viewInsets;
    EdgeInsets viewPadding;
};

struct ResponsiveDimensions {
    double devicePixelRatio = 1;
    double windowWidth = 0;
    double windowHeight = 0;
    std::optional<ResponsiveBreakpointSegment> active;
    double screenWidth = 0;  // 0 means: show only the background
    double screenHeight = 0;
    double scaledWidth = 0;  // the size the screens lay themselves out at
    double scaledHeight = 0;
    EdgeInsets scaledViewInsets;
    EdgeInsets scaledViewPadding;
    EdgeInsets scaledPadding;

    // Factor the laid-out content is drawn at so that it fits the screen width.
    double contentScale() const { return screenWidth / scaledWidth; }
};

ResponsiveDimensions computeDimensions(const std::vector<ResponsiveBreakpointSegment>& segments,
                                       const MediaValues& ambient);

// The segments of the wrapper as the application installs it around its screens: named
// breakpoints at 500, 850 and 1080, scaled down below the 500 minimum width.
const std::vector<ResponsiveBreakpointSegment>& appSegments();

}  // namespace responsive

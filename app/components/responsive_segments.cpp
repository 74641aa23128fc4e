/*
 * Turns configured widths into an ordered list of segments, and a window size into layout numbers.
 * getBreakpointSegments() separates tags from the other breakpoints, builds the segments from 0
 * upwards and then works the tags in; computeDimensions() looks up the segment for the window
 * width and applies its rules. A segment's start and the breakpoint inside it are separate
 * numbers: the application's first segment starts at 0 but is laid out at 500.
 */
#include "components/responsive_segments.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace responsive {

using Behavior = ResponsiveBreakpointBehavior;
using Segment = ResponsiveBreakpointSegment;

const char* behaviorName(Behavior behavior) {
    switch (behavior) {
        case Behavior::RESIZE:
            return "RESIZE";
        case Behavior::AUTOSCALE:
            return "AUTOSCALE";
        case Behavior::AUTOSCALEDOWN:
            return "AUTOSCALEDOWN";
        case Behavior::TAG:
            return "TAG";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

ResponsiveBreakpoint merge(const ResponsiveBreakpoint& self, const ResponsiveBreakpoint& other) {
    // MOBILE at 500 merged with a tag at 600 keeps 500 and its behaviour. Of two tags, the second
    // wins.
    ResponsiveBreakpoint result = (!other.isTag() || self.isTag()) ? other : self;
    // An unnamed newcomer leaves the older name standing even where it replaces everything else.
    result.name = other.name ? other.name : self.name;
    return result;
}

Segment merge(const Segment& self, const Segment& other) {
    // Start and type are chosen by the segments' own types, the rules by the breakpoints' types.
    // The two can differ: a segment opened by a tag carries the non-tag rules that surround it.
    const Segment& placement = (!other.isTag() || self.isTag()) ? other : self;
    return Segment{placement.breakpoint, placement.segmentType,
                   merge(self.responsiveBreakpoint, other.responsiveBreakpoint)};
}

namespace ResponsiveUtils {

namespace {
// The scaling behaviours share a rank on purpose: at equal width their input order decides.
int behaviorRank(Behavior behavior) {
    return behavior == Behavior::TAG ? 1 : 0;
}
}  // namespace

int breakpointComparator(const ResponsiveBreakpoint& a, const ResponsiveBreakpoint& b) {
    if (a.breakpoint < b.breakpoint)
        return -1;
    if (a.breakpoint > b.breakpoint)
        return 1;
    // Only a tie in width gets here; the result is then -1, 0 or 1.
    return behaviorRank(a.behavior) - behaviorRank(b.behavior);
}

}  // namespace ResponsiveUtils

ResponsiveBreakpoint defaultBreakpoint(double minWidth, bool defaultScale) {
    return ResponsiveBreakpoint{minWidth, std::nullopt,
                                defaultScale ? Behavior::AUTOSCALE : Behavior::RESIZE};
}

namespace {

void sortBreakpoints(std::vector<ResponsiveBreakpoint>& list) {
    // Stable, so equal-ranked breakpoints at one width keep the order they were given in.
    std::stable_sort(list.begin(), list.end(),
                     [](const ResponsiveBreakpoint& a, const ResponsiveBreakpoint& b) {
                         return ResponsiveUtils::breakpointComparator(a, b) < 0;
                     });
}

}  // namespace

std::vector<Segment> getBreakpointSegments(std::vector<ResponsiveBreakpoint> breakpoints,
                                           const ResponsiveBreakpoint& defaultBp) {
    std::vector<Segment> segments;
    if (breakpoints.empty()) {
        segments.push_back(Segment{0, defaultBp.behavior, defaultBp});
        return segments;
    }

    std::vector<ResponsiveBreakpoint> tags;
    std::vector<ResponsiveBreakpoint> others;
    for (auto& bp : breakpoints)
        (bp.isTag() ? tags : others).push_back(std::move(bp));

    // A breakpoint configured at the minimum width overrides the default one there.
    auto atMin = std::find_if(others.begin(), others.end(), [&](const ResponsiveBreakpoint& bp) {
        return bp.breakpoint == defaultBp.breakpoint;
    });
    // The configured entry also stays in the list. Both copies share one width, so the loop below
    // folds them into a single segment.
    ResponsiveBreakpoint front = atMin == others.end() ? defaultBp : merge(defaultBp, *atMin);
    // Put in front before the stable sort, so that at equal width it is applied first and later
    // entries override it.
    others.insert(others.begin(), std::move(front));

    sortBreakpoints(others);
    sortBreakpoints(tags);

    // Widths below the first breakpoint follow the default behaviour, laid out at that width.
    const ResponsiveBreakpoint& first = others.front();
    // With the application's breakpoints this becomes an unnamed AUTOSCALE at 500, starting from
    // 0.
    ResponsiveBreakpoint initial{
        first.breakpoint, defaultBp.name,
        first.behavior == Behavior::AUTOSCALEDOWN ? Behavior::AUTOSCALE : defaultBp.behavior};
    segments.push_back(Segment{0, defaultBp.behavior, initial});

    for (const ResponsiveBreakpoint& bp : others) {
        Segment candidate;
        if (bp.behavior == Behavior::AUTOSCALEDOWN) {
            // Scaling down from this width means the range below it scales up to it.
            ResponsiveBreakpoint& below = segments.back().responsiveBreakpoint;
            // Example: 500 RESIZE followed by 800 AUTOSCALEDOWN. The segment starting at 500 now
            // lays out at 800, so a 600 wide window is drawn at 0.75. Its name is kept.
            below = ResponsiveBreakpoint{bp.breakpoint, below.name, Behavior::AUTOSCALE};
            candidate = Segment{bp.breakpoint, Behavior::AUTOSCALEDOWN,
                                ResponsiveBreakpoint{bp.breakpoint, bp.name, Behavior::AUTOSCALE}};
        } else {
            candidate = Segment{bp.breakpoint, bp.behavior, bp};
        }
        // Starts stay strictly ascending: a repeated width, or a breakpoint at 0, merges into the
        // segment already there.
        if (candidate.breakpoint != segments.back().breakpoint)
            segments.push_back(std::move(candidate));
        else
            segments.back() = merge(segments.back(), candidate);
    }

    for (const ResponsiveBreakpoint& tag : tags) {
        auto found = std::find_if(segments.rbegin(), segments.rend(),
                                  [&](const Segment& s) { return s.breakpoint <= tag.breakpoint; });
        if (found == segments.rend())
            continue;  // a tag below 0 names no width the wrapper ever sees
        // base() points one past the element a reverse iterator refers to, hence the step back.
        auto at = std::prev(found.base());
        if (at->breakpoint == tag.breakpoint) {
            at->responsiveBreakpoint = merge(at->responsiveBreakpoint, tag);
        } else {
            // The new segment takes the tag's name but keeps the surrounding layout rules: a tag
            // at 600 above MOBILE still resizes. The merged copy is made before the insertion,
            // which may move the elements `at` refers to.
            Segment tagged{tag.breakpoint, Behavior::TAG, merge(at->responsiveBreakpoint, tag)};
            segments.insert(std::next(at), std::move(tagged));
        }
    }
    return segments;
}

std::optional<Segment> activeSegment(const std::vector<Segment>& segments, double width) {
    // Searched from the end because starts ascend: 850 finds TABLET, 849 still MOBILE. A negative
    // or NaN width matches nothing in a list starting at 0.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        if (it->breakpoint <= width)
            return *it;
    return std::nullopt;
}

namespace {

// Each side in the screens' own (scaled) coordinates.
EdgeInsets scaleInsets(const EdgeInsets& in, const ResponsiveDimensions& d) {
    // At 400 wide laid out at 500, a left inset of 20 becomes 25. Under RESIZE both sizes are
    // equal and insets keep their value.
    return EdgeInsets{
        in.left / d.screenWidth * d.scaledWidth, in.top / d.screenHeight * d.scaledHeight,
        in.right / d.screenWidth * d.scaledWidth, in.bottom / d.screenHeight * d.scaledHeight};
}

double nonNegative(double v) {
    return v < 0 ? 0 : v;  // NaN passes through unchanged
}

}  // namespace

ResponsiveDimensions computeDimensions(const std::vector<Segment>& segments,
                                       const MediaValues& ambient) {
    ResponsiveDimensions d;
    d.devicePixelRatio = ambient.devicePixelRatio;
    d.windowWidth = ambient.width;
    d.windowHeight = ambient.height;
    d.active = activeSegment(segments, d.windowWidth);
    if (!d.active)
        return d;  // screen width 0: only the background shows

    const ResponsiveBreakpoint& bp = d.active->responsiveBreakpoint;
    // A breakpoint of 0 gives no width to lay out at, so the screen size drops to 0 as well.
    d.screenWidth = bp.breakpoint == 0 ? 0 : d.windowWidth;
    d.screenHeight = bp.breakpoint == 0 ? 0 : d.windowHeight;
    if (bp.behavior == Behavior::RESIZE) {
        d.scaledWidth = d.screenWidth;
        d.scaledHeight = d.screenHeight;
    } else {
        d.scaledWidth = bp.breakpoint;
        // Dividing by the same factor as the width keeps the proportions: a 400 by 800 window at
        // breakpoint 500 has factor 0.8 and is laid out at 500 by 1000.
        d.scaledHeight = d.screenHeight / (d.screenWidth / bp.breakpoint);
    }

    d.scaledViewInsets = scaleInsets(ambient.viewInsets, d);
    d.scaledViewPadding = scaleInsets(ambient.viewPadding, d);
    const EdgeInsets& vp = d.scaledViewPadding;
    const EdgeInsets& vi = d.scaledViewInsets;
    // What remains of the padding once the insets cover part of it: padding 34 under an inset of
    // 300 gives 0, not -266.
    d.scaledPadding =
        EdgeInsets{nonNegative(vp.left - vi.left), nonNegative(vp.top - vi.top),
                   nonNegative(vp.right - vi.right), nonNegative(vp.bottom - vi.bottom)};
    return d;
}

// Yields four segments, starting at 0, 500, 850 and 1080. Only the first scales; from 500 up the
// layout width equals the window width and just the name changes. The returned reference stays
// valid until the program ends.
const std::vector<ResponsiveBreakpointSegment>& appSegments() {
    // The configuration never changes, so its segments are computed once.
    static const auto segments =
        getBreakpointSegments({ResponsiveBreakpoint{500, "MOBILE", Behavior::RESIZE},
                               ResponsiveBreakpoint{850, "TABLET", Behavior::RESIZE},
                               ResponsiveBreakpoint{1080, "DESKTOP", Behavior::RESIZE}},
                              defaultBreakpoint(500, true));
    return segments;
}

}  // namespace responsive

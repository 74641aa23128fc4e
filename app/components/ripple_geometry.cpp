/*
 * Turns elapsed time or an animation phase into plain numbers for drawing; each result depends on
 * the arguments alone. Both ring functions clamp t, then give ring i the phase i + t, so when t
 * wraps from 1 to 0 each ring takes over where the one inside it ended.
 */
#include "components/ripple_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ripple {

double progressAt(int64_t elapsedMs, int64_t periodMs) {
    if (periodMs <= 0 || elapsedMs <= 0)
        return 0;
    // 3000 ms in a period of 2500 ms give 500 / 2500 = 0.2.
    return static_cast<double>(elapsedMs % periodMs) / static_cast<double>(periodMs);
}

double curveWave(double t) {
    if (t > 0 && t < 1)
        return std::sin(std::numbers::pi * t);
    return 0.01;
}

double offWaveChildScale(double t, double from, double to) {
    return from + (to - from) * curveWave(t);
}

namespace {

double clampProgress(double t) {
    // NaN compares false with both bounds and would pass through the clamp.
    return std::isnan(t) ? 0 : std::clamp(t, 0.0, 1.0);
}

// Area grows linearly with x, so rings spread evenly and slow down as they widen.
double radiusAt(double x, double width) {
    return width / 2 * std::sqrt(x / 6);
}

int alphaOf(double opacity) {
    return static_cast<int>(std::lround(255.0 * opacity));  // halves round away from zero
}

}  // namespace

std::vector<Ring> offWaveRings(double t, double width) {
    t = clampProgress(t);
    std::vector<Ring> rings;
    for (int i = 0; i < 2; ++i) {
        const double x = i + t;
        rings.push_back(Ring{x, radiusAt(x, width), alphaOf(std::clamp(1.0 - x, 0.0, 3.0))});
    }
    return rings;
}

std::vector<Ring> onWaveRings(double t, double width) {
    t = clampProgress(t);
    std::vector<Ring> rings;
    for (int i = 0; i < 6; ++i) {
        const double x = i + t;
        // Opacity reaches 0 at x = 4; x = 2 gives lround(127.5) = 128.
        rings.push_back(Ring{x, radiusAt(x, width), alphaOf(std::clamp(1.0 - x / 4, 0.0, 1.0))});
    }
    return rings;
}

}  // namespace ripple

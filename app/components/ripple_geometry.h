#pragma once

#include <cstdint>
#include <vector>

// Geometry of the connect button's ripples: which rings to draw for a controller value t in
// [0, 1], so the painters only fill circles and the numbers can be checked without a window.
namespace ripple {

inline constexpr uint32_t kOffWaveColor = 0x18FFFFFF;  // ARGB
inline constexpr uint32_t kOnWaveColor = 0xFF545881;
inline constexpr int kOffWavePeriodMs = 2500;
inline constexpr int kOnWavePeriodMs = 700;
inline constexpr double kOffWaveScaleFrom = 0.95;
inline constexpr double kOffWaveScaleTo = 1.0;

// One filled circle around the paint area's centre.
struct Ring {
    double x = 0;       // the ring's phase; larger is further out
    double radius = 0;  // logical pixels
    int alpha = 0;      // 0 ... 255, replaces the frame colour's own alpha
};

// Controller value after `elapsedMs` of a forward-repeating animation: runs 0 -> 1 over one
// period, then starts again at 0. Negative times count as 0.
double progressAt(int64_t elapsedMs, int64_t periodMs);

// The easing of the breathing child: sin(pi t) inside (0, 1), 0.01 at (and beyond) both ends so
// the child never rests at its smallest size.
double curveWave(double t);

// Child scale of the disconnected frame: between `from` and `to` along curveWave(t).
double offWaveChildScale(double t, double from = kOffWaveScaleFrom, double to = kOffWaveScaleTo);

// Rings in drawing order (increasing x). Radii depend on the paint area's width only, so a tall
// box does not stretch them. t is clamped to [0, 1].
std::vector<Ring> offWaveRings(double t, double width);
std::vector<Ring> onWaveRings(double t, double width);

}  // namespace ripple

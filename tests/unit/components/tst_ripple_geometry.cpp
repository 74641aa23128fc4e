/*
 * Checks the ripple's ring geometry and timing functions as plain numbers, with nothing painted.
 * Table-driven slots read their rows from the matching _data slot, while one slot sweeps a whole
 * period in 1001 samples. Expected radii come from unitRadius, which states the radius formula a
 * second time, so a change to that formula has to be made here too. No state passes from one test
 * to another.
 */
#include <QtTest>
#include <cmath>
#include <numbers>

#include "components/ripple_geometry.h"

using namespace ripple;
using Alphas = QList<int>;

namespace {

// Radius factor of a ring at phase x, relative to half the paint width.
double unitRadius(double x) {
    // The ring's area grows evenly with x: phase 1 gives sqrt(1/6), about 0.408, and phase 6 would
    // give 1, the full half width. A negative x would give NaN.
    return std::sqrt(x / 6);
}

}  // namespace

class RippleGeometryTest : public QObject {
    Q_OBJECT
private slots:
    void offWave_data() {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<double>("radius");
        // Alpha falls in a straight line and is rounded: 255 * (1 - 0.5) = 127.5 becomes 128, and
        // 255 * (1 - 0.25) = 191.25 becomes 191.
        QTest::newRow("start: full opacity at the centre") << 0.0 << 200.0 << 255 << 0.0;
        QTest::newRow("half way: opacity 128") << 0.5 << 200.0 << 128 << 100 * unitRadius(0.5);
        QTest::newRow("quarter") << 0.25 << 200.0 << 191 << 100 * unitRadius(0.25);
        QTest::newRow("end: faded out at about 0.41 r") << 1.0 << 200.0 << 0 << 100 * unitRadius(1);
        // The home screen's box is 400 high and up to 500 wide: rings follow the width.
        QTest::newRow("home screen box") << 0.5 << 500.0 << 128 << 250 * unitRadius(0.5);
    }
    void offWave() {
        QFETCH(double, t);
        QFETCH(double, width);
        QFETCH(int, alpha);
        QFETCH(double, radius);
        const std::vector<Ring> rings = offWaveRings(t, width);
        // The size is checked first because a failed check returns from the slot, before an index
        // can run past the end.
        QCOMPARE(rings.size(), size_t(2));
        QCOMPARE(rings[0].x, t);
        QCOMPARE(rings[0].alpha, alpha);
        QVERIFY(std::abs(rings[0].radius - radius) < 1e-9);
        QCOMPARE(rings[1].x, 1 + t);
        QCOMPARE(rings[1].alpha, 0);  // the second ring never shows
        QVERIFY(std::abs(rings[1].radius - width / 2 * unitRadius(1 + t)) < 1e-9);
    }

    void onWave_data() {
        QTest::addColumn<double>("t");
        QTest::addColumn<Alphas>("alphas");
        // The values follow 255 * (1 - x / 4) with x = ring index + t, held at 0 from x = 4 on. At
        // t = 0.5 ring 1 has x = 1.5, so 159.375 becomes 159.
        QTest::newRow("start") << 0.0 << Alphas{255, 191, 128, 64, 0, 0};
        QTest::newRow("half way") << 0.5 << Alphas{223, 159, 96, 32, 0, 0};
        QTest::newRow("end") << 1.0 << Alphas{191, 128, 64, 0, 0, 0};
    }
    void onWave() {
        QFETCH(double, t);
        QFETCH(Alphas, alphas);
        const double width = 300;
        const std::vector<Ring> rings = onWaveRings(t, width);
        QCOMPARE(rings.size(), size_t(6));
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(rings[i].x, i + t);
            QCOMPARE(rings[i].alpha, alphas[i]);
            QVERIFY(std::abs(rings[i].radius - width / 2 * unitRadius(i + t)) < 1e-9);
        }
    }

    // Over a whole period: rings come out in drawing order, the disconnected frame shows one
    // ring, the connected one at most four, none beyond about 0.82 r.
    void visibleRingsOverAPeriod() {
        const double r = 100;
        for (int step = 0; step <= 1000; ++step) {
            // Dividing an integer step avoids summed rounding errors, so the last sample is
            // exactly t = 1.
            const double t = step / 1000.0;
            const auto off = offWaveRings(t, 2 * r);
            const auto on = onWaveRings(t, 2 * r);
            QVERIFY(off[0].radius <= off[1].radius);
            QCOMPARE(off[1].alpha, 0);
            QVERIFY(off[0].radius <= r * std::sqrt(1.0 / 6) + 1e-9);
            int visible = 0;
            for (size_t i = 0; i < on.size(); ++i) {
                QVERIFY(on[i].alpha >= 0 && on[i].alpha <= 255);
                if (i > 0) {
                    QVERIFY(on[i - 1].radius < on[i].radius);
                    QVERIFY(on[i - 1].alpha >= on[i].alpha);  // outer rings fainter
                }
                if (on[i].alpha > 0) {
                    ++visible;
                    // Rings are visible below phase 4, and sqrt(4 / 6) is about 0.816, just under
                    // this limit.
                    QVERIFY(on[i].radius < 0.82 * r);
                }
            }
            // Ring 3 reaches alpha 0 at the end of the period, which leaves three visible rings
            // there instead of four.
            QVERIFY2(visible <= 4 && visible >= 3, qPrintable(QString::number(t)));
        }
    }

    void progressOutsideThePeriodIsClamped() {
        QCOMPARE(offWaveRings(-0.5, 200)[0].alpha, 255);
        QCOMPARE(offWaveRings(-0.5, 200)[0].radius, 0.0);
        // Progress 7 is cut to 1, so ring 0 has x = 1. NaN counts as progress 0 and gives full
        // opacity.
        QCOMPARE(onWaveRings(7, 200)[0].x, 1.0);
        QCOMPARE(onWaveRings(std::nan(""), 200)[0].alpha, 255);
    }

    void curveAndBreathing_data() {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("curve");
        QTest::addColumn<double>("scale");
        QTest::newRow("start") << 0.0 << 0.01 << 0.9505;
        QTest::newRow("quarter") << 0.25 << std::sqrt(0.5) << 0.95 + 0.05 * std::sqrt(0.5);
        QTest::newRow("peak") << 0.5 << 1.0 << 1.0;
        // sin(pi * 0.999) is about 0.0031, less than the 0.01 expected at both ends. So 0.01
        // replaces the sine at the ends and is not a lower limit for the whole curve.
        QTest::newRow("just before the end") << 0.999 << std::sin(std::numbers::pi * 0.999)
                                             << 0.95 + 0.05 * std::sin(std::numbers::pi * 0.999);
        QTest::newRow("end") << 1.0 << 0.01 << 0.9505;
    }
    void curveAndBreathing() {
        QFETCH(double, t);
        QFETCH(double, curve);
        QFETCH(double, scale);
        QVERIFY(std::abs(curveWave(t) - curve) < 1e-12);
        QVERIFY(std::abs(offWaveChildScale(t) - scale) < 1e-12);
    }
    // The painter's clock: forward over each period, back to 0 at its end.
    void progressRepeatsForward_data() {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<qint64>("periodMs");
        QTest::addColumn<double>("t");
        QTest::newRow("start") << qint64(0) << qint64(2500) << 0.0;
        QTest::newRow("half") << qint64(1250) << qint64(2500) << 0.5;
        QTest::newRow("restarts at 0") << qint64(2500) << qint64(2500) << 0.0;
        QTest::newRow("second period") << qint64(3125) << qint64(2500) << 0.25;
        QTest::newRow("much later") << qint64(700 * 1000 + 175) << qint64(700) << 0.25;
        // A plain remainder would make this progress negative, and the period of 0 below would
        // divide by zero. Both have to give 0.
        QTest::newRow("before start") << qint64(-10) << qint64(700) << 0.0;
        QTest::newRow("no period") << qint64(100) << qint64(0) << 0.0;
    }
    void progressRepeatsForward() {
        QFETCH(qint64, elapsedMs);
        QFETCH(qint64, periodMs);
        QFETCH(double, t);
        QCOMPARE(progressAt(elapsedMs, periodMs), t);
    }
};

QTEST_APPLESS_MAIN(RippleGeometryTest)
#include "tst_ripple_geometry.moc"

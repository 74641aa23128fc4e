/*
 * Checks how a list of width breakpoints becomes a gapless row of segments, and how the segment in
 * force turns a window's size and insets into layout values. The tests follow that path: ordering
 * two breakpoints, merging those that meet, building the segments, picking the active one and
 * computing the dimensions from it. The application's own setup serves as the common example, once
 * as a hand-written list and once as the result of appSegments(). All functions under test work on
 * plain values, so the tests share constants but no changing state.
 */
#include <QtTest>
#include <cmath>

#include "components/responsive_segments.h"

using namespace responsive;
using B = ResponsiveBreakpointBehavior;
using Breakpoints = std::vector<ResponsiveBreakpoint>;
using Segments = std::vector<ResponsiveBreakpointSegment>;

// Test columns store their values in QVariant, which needs these declarations for types of our
// own. They must stand outside any namespace and before the first use of the types in a column.
Q_DECLARE_METATYPE(ResponsiveBreakpoint)
Q_DECLARE_METATYPE(Breakpoints)
Q_DECLARE_METATYPE(Segments)

namespace {

// Names as plain pointers: g++ 12 warns falsely about optional<string> temporaries at -O2.
ResponsiveBreakpoint bp(double width, B behavior, const char* name = nullptr) {
    // Without a name the field stays unset, which is not the same as an empty name: merge fills an
    // unset one from the other breakpoint.
    ResponsiveBreakpoint b;
    b.breakpoint = width;
    b.behavior = behavior;
    if (name)
        b.name = name;
    return b;
}

// The start of a segment and the width inside its rules are separate values. A tag segment can
// start at 700 and still follow the rules of 500.
ResponsiveBreakpointSegment seg(double start, B type, ResponsiveBreakpoint rules) {
    return ResponsiveBreakpointSegment{start, type, std::move(rules)};
}

// Writes "-" for an unset name, so that failure messages tell it apart from a given one.
QString describe(const ResponsiveBreakpoint& b) {
    return QStringLiteral("(%1 %2 %3)")
        .arg(b.name ? QString::fromStdString(*b.name) : QStringLiteral("-"))
        .arg(QString::fromLatin1(behaviorName(b.behavior)))
        .arg(b.breakpoint);
}

// Serves only the failure messages, where a whole list has to be readable on one line.
QString describe(const Segments& list) {
    QStringList out;
    for (const auto& s : list)
        out << QStringLiteral("%1 %2 %3")
                   .arg(s.breakpoint)
                   .arg(QString::fromLatin1(behaviorName(s.segmentType)))
                   .arg(describe(s.responsiveBreakpoint));
    return out.join(QStringLiteral(" | "));
}

// Allows a tiny absolute difference per side, since scaled values carry rounding errors. A
// not-a-number on any side makes the result false.
bool nearly(const EdgeInsets& a, const EdgeInsets& b) {
    auto near = [](double x, double y) { return std::abs(x - y) < 1e-9; };
    return near(a.left, b.left) && near(a.top, b.top) && near(a.right, b.right) &&
           near(a.bottom, b.bottom);
}

// kAppSegments below is built from these constants. Within one source file they are initialised in
// the order written, so they must stay above it.
const ResponsiveBreakpoint kMobile = bp(500, B::RESIZE, "MOBILE");
const ResponsiveBreakpoint kTablet = bp(850, B::RESIZE, "TABLET");
const ResponsiveBreakpoint kDesktop = bp(1080, B::RESIZE, "DESKTOP");
// The two defaults share the width 500 and have no name; they differ only in what happens below
// that width, scaling or resizing.
const ResponsiveBreakpoint kScaleDefault = bp(500, B::AUTOSCALE);
const ResponsiveBreakpoint kResizeDefault = bp(500, B::RESIZE);

// The segments the application's own configuration yields.
const Segments kAppSegments = {seg(0, B::AUTOSCALE, kScaleDefault), seg(500, B::RESIZE, kMobile),
                               seg(850, B::RESIZE, kTablet), seg(1080, B::RESIZE, kDesktop)};

}  // namespace

class ResponsiveSegmentsTest : public QObject {
    Q_OBJECT
private slots:
    // Width decides first. At equal width a tag goes last, so the breakpoint whose rules it
    // borrows is already in place; all other behaviours tie, and names play no part.
    void comparatorOrdersByWidthThenTagLast_data() {
        QTest::addColumn<ResponsiveBreakpoint>("a");
        QTest::addColumn<ResponsiveBreakpoint>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("narrower first") << bp(500, B::TAG) << bp(850, B::RESIZE) << -1;
        QTest::newRow("wider last") << bp(850, B::RESIZE) << bp(500, B::TAG) << 1;
        QTest::newRow("tag after resize") << bp(500, B::TAG) << bp(500, B::RESIZE) << 1;
        QTest::newRow("resize before tag") << bp(500, B::RESIZE) << bp(500, B::TAG) << -1;
        QTest::newRow("scaling behaviours tie")
            << bp(500, B::AUTOSCALEDOWN, "a") << bp(500, B::AUTOSCALE, "b") << 0;
        QTest::newRow("resize and autoscale tie")
            << bp(500, B::RESIZE) << bp(500, B::AUTOSCALE) << 0;
        // The difference is -0.1, which would become 0 if it were cut to an int, and the two would
        // wrongly tie.
        QTest::newRow("fraction counts") << bp(499.9, B::RESIZE) << bp(500, B::RESIZE) << -1;
    }
    void comparatorOrdersByWidthThenTagLast() {
        QFETCH(ResponsiveBreakpoint, a);
        QFETCH(ResponsiveBreakpoint, b);
        QFETCH(int, sign);
        const int got = ResponsiveUtils::breakpointComparator(a, b);
        // Only the sign is promised, so any negative or positive result is first reduced to -1 or
        // 1.
        QCOMPARE((got > 0) - (got < 0), sign);
    }

    void mergeKeepsRulesUnderATag() {
        // A tag lends only its name.
        QCOMPARE(merge(kMobile, bp(700, B::TAG, "T")), bp(500, B::RESIZE, "T"));
        // Anything else replaces; a missing name falls back to the first one's.
        QCOMPARE(merge(kTablet, bp(850, B::AUTOSCALE)), bp(850, B::AUTOSCALE, "TABLET"));
        // Between two tags the second one replaces the first, width included, and only the missing
        // name falls back to "T".
        QCOMPARE(merge(bp(700, B::TAG, "T"), bp(900, B::TAG)), bp(900, B::TAG, "T"));
        // Segments: a tag segment does not move an existing one.
        auto kept = merge(seg(500, B::RESIZE, kMobile), seg(700, B::TAG, bp(700, B::TAG, "T")));
        // The start stays at 500 and the type stays RESIZE; just the name inside the rules
        // changes.
        QCOMPARE(kept, seg(500, B::RESIZE, bp(500, B::RESIZE, "T")));
        auto moved = merge(seg(700, B::TAG, bp(700, B::TAG, "T")), seg(850, B::RESIZE, kTablet));
        // The other way round a real breakpoint takes the place of the tag completely, and as it
        // has its own name, "T" is dropped.
        QCOMPARE(moved, seg(850, B::RESIZE, kTablet));
    }

    void segments_data() {
        QTest::addColumn<Breakpoints>("breakpoints");
        QTest::addColumn<ResponsiveBreakpoint>("fallback");
        QTest::addColumn<Segments>("expected");

        // The default covers 0 up to its own width. At 500 MOBILE takes over, so no second default
        // segment appears there.
        QTest::newRow("application configuration")
            << Breakpoints{kMobile, kTablet, kDesktop} << kScaleDefault << kAppSegments;
        QTest::newRow("any input order")
            << Breakpoints{kDesktop, kMobile, kTablet} << kScaleDefault << kAppSegments;
        // The single segment starts at 0 and has no upper end, so every width has rules even with
        // no breakpoints at all.
        QTest::newRow("no breakpoints")
            << Breakpoints{} << kScaleDefault << Segments{seg(0, B::AUTOSCALE, kScaleDefault)};
        QTest::newRow("breakpoint at minimum width overrides name and behaviour")
            << Breakpoints{bp(500, B::AUTOSCALE, "PHONE"), kTablet} << kResizeDefault
            << Segments{seg(0, B::RESIZE, kResizeDefault),
                        seg(500, B::AUTOSCALE, bp(500, B::AUTOSCALE, "PHONE")),
                        seg(850, B::RESIZE, kTablet)};
        // The default shows up twice, at 0 and again at its own width of 500, because no
        // breakpoint claims 500.
        QTest::newRow("minimum width without a breakpoint keeps the default there")
            << Breakpoints{bp(600, B::RESIZE, "A")} << kScaleDefault
            << Segments{seg(0, B::AUTOSCALE, kScaleDefault), seg(500, B::AUTOSCALE, kScaleDefault),
                        seg(600, B::RESIZE, bp(600, B::RESIZE, "A"))};
        // A segment takes its rule width from the next autoscale-down above it: MOBILE gets 600
        // and A gets 800. B has none above and keeps its own 800. The rules turn to AUTOSCALE in
        // all three, while the segment types stay as given.
        QTest::newRow("two autoscale-down after a resize")
            << Breakpoints{kMobile, bp(600, B::AUTOSCALEDOWN, "A"), bp(800, B::AUTOSCALEDOWN, "B")}
            << kScaleDefault
            << Segments{seg(0, B::AUTOSCALE, kScaleDefault),
                        seg(500, B::RESIZE, bp(600, B::AUTOSCALE, "MOBILE")),
                        seg(600, B::AUTOSCALEDOWN, bp(800, B::AUTOSCALE, "A")),
                        seg(800, B::AUTOSCALEDOWN, bp(800, B::AUTOSCALE, "B"))};
        // The same change reaches the default below the first breakpoint: the segment type remains
        // RESIZE, but its rules now scale from 500.
        QTest::newRow("autoscale-down first turns the range below into autoscale")
            << Breakpoints{bp(500, B::AUTOSCALEDOWN, "X")} << kResizeDefault
            << Segments{seg(0, B::RESIZE, bp(500, B::AUTOSCALE)),
                        seg(500, B::AUTOSCALEDOWN, bp(500, B::AUTOSCALE, "X"))};
        // The tag opens a segment at 700 but brings no rules, so those of MOBILE continue under
        // the name "T" until TABLET starts at 850.
        QTest::newRow("tag between two resizes keeps the lower rules")
            << Breakpoints{kMobile, bp(700, B::TAG, "T"), kTablet} << kScaleDefault
            << Segments{seg(0, B::AUTOSCALE, kScaleDefault), seg(500, B::RESIZE, kMobile),
                        seg(700, B::TAG, bp(500, B::RESIZE, "T")), seg(850, B::RESIZE, kTablet)};
        // No extra segment starts here, as the width is already taken. The tag comes first in the
        // input, which shows that its position there does not matter.
        QTest::newRow("tag at a breakpoint's width only renames it")
            << Breakpoints{bp(850, B::TAG, "WIDE"), kMobile, kTablet} << kScaleDefault
            << Segments{seg(0, B::AUTOSCALE, kScaleDefault), seg(500, B::RESIZE, kMobile),
                        seg(850, B::RESIZE, bp(850, B::RESIZE, "WIDE"))};
        // U is given before T yet ends up behind it. Both take their rules from MOBILE, so U at
        // 900 still has the width 500 and not 700.
        QTest::newRow("tags sorted among themselves")
            << Breakpoints{kMobile, bp(900, B::TAG, "U"), bp(700, B::TAG, "T")} << kScaleDefault
            << Segments{seg(0, B::AUTOSCALE, kScaleDefault), seg(500, B::RESIZE, kMobile),
                        seg(700, B::TAG, bp(500, B::RESIZE, "T")),
                        seg(900, B::TAG, bp(500, B::RESIZE, "U"))};
        // The comparator calls these two equal, so input order has to survive the sorting for the
        // later one to win. An unstable sort could pick either.
        QTest::newRow("later breakpoint at the same width wins, unnamed keeps the name")
            << Breakpoints{kMobile, kTablet, bp(850, B::AUTOSCALE)} << kScaleDefault
            << Segments{seg(0, B::AUTOSCALE, kScaleDefault), seg(500, B::RESIZE, kMobile),
                        seg(850, B::AUTOSCALE, bp(850, B::AUTOSCALE, "TABLET"))};
    }
    void segments() {
        QFETCH(Breakpoints, breakpoints);
        QFETCH(ResponsiveBreakpoint, fallback);
        QFETCH(Segments, expected);
        const Segments got = getBreakpointSegments(breakpoints, fallback);
        // Used in place of QCOMPARE to print both lists in full when they differ.
        QVERIFY2(
            got == expected,
            qPrintable(
                QStringLiteral("\n got  %1\n want %2").arg(describe(got), describe(expected))));
    }

    void applicationConfiguration() {
        // The flag chooses the behaviour, true for AUTOSCALE and false for RESIZE; the width is
        // taken as given and the name stays unset.
        QCOMPARE(defaultBreakpoint(500, true), kScaleDefault);
        QCOMPARE(defaultBreakpoint(320, false), bp(320, B::RESIZE));
        // The tests below call appSegments() and rely on this equality for the numbers they
        // expect.
        const Segments got = appSegments();
        QVERIFY2(got == kAppSegments, qPrintable(describe(got)));
    }

    void activeSegmentIsLastStartingAtOrBelow() {
        const Segments s = appSegments();
        QCOMPARE(activeSegment(s, 0)->breakpoint, 0.0);
        // A start belongs to its own segment: 849.99 is still MOBILE, while 850 is TABLET. The
        // last segment has no upper limit.
        QCOMPARE(activeSegment(s, 849.99)->responsiveBreakpoint, kMobile);
        QCOMPARE(activeSegment(s, 850)->responsiveBreakpoint, kTablet);
        QCOMPARE(activeSegment(s, 5000)->responsiveBreakpoint, kDesktop);
        // No segment starts at or below -1, and an empty list has none to offer, so the result is
        // empty and callers must check it before use.
        QVERIFY(!activeSegment(s, -1));
        QVERIFY(!activeSegment({}, 400));
    }

    void dimensions_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("activeName");
        QTest::addColumn<double>("scaledWidth");
        QTest::addColumn<double>("scaledHeight");
        QTest::addColumn<double>("contentScale");
        // Below 500 the layout is always 500 wide and the height grows by the same factor: 500 /
        // 400 = 1.25 gives 800 * 1.25 = 1000. The content is then drawn at 400 / 500 = 0.8. An
        // empty name stands for the unnamed default.
        QTest::newRow("400 x 800 lays out at 500 x 1000")
            << 400.0 << 800.0 << "" << 500.0 << 1000.0 << 0.8;
        QTest::newRow("the program's 360 x 600 window")
            << 360.0 << 600.0 << "" << 500.0 << 600.0 * 500 / 360 << 0.72;
        QTest::newRow("499.9 still scales")
            << 499.9 << 600.0 << "" << 500.0 << 600.0 * 500 / 499.9 << 499.9 / 500;
        // Exactly 500 already belongs to MOBILE, which resizes, so the factor drops to 1 and the
        // real size is used.
        QTest::newRow("500 uses the real size")
            << 500.0 << 600.0 << "MOBILE" << 500.0 << 600.0 << 1.0;
        QTest::newRow("900 is a tablet at real size")
            << 900.0 << 700.0 << "TABLET" << 900.0 << 700.0 << 1.0;
        QTest::newRow("1920 is a desktop")
            << 1920.0 << 1080.0 << "DESKTOP" << 1920.0 << 1080.0 << 1.0;
    }
    void dimensions() {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QString, activeName);
        QFETCH(double, scaledWidth);
        QFETCH(double, scaledHeight);
        QFETCH(double, contentScale);
        MediaValues m;
        // A ratio other than 1 shows that it is passed through and does not enter the sizes.
        m.devicePixelRatio = 1.5;
        m.width = width;
        m.height = height;
        const ResponsiveDimensions d = computeDimensions(appSegments(), m);
        // Stops the test before the next line reads through an absent segment.
        QVERIFY(d.active);
        QCOMPARE(QString::fromStdString(d.active->responsiveBreakpoint.name.value_or("")),
                 activeName);
        QCOMPARE(d.devicePixelRatio, 1.5);
        QCOMPARE(d.screenWidth, width);
        QCOMPARE(d.screenHeight, height);
        QCOMPARE(d.scaledWidth, scaledWidth);
        QCOMPARE(d.scaledHeight, scaledHeight);
        QCOMPARE(d.contentScale(), contentScale);
        // Scaling keeps the window's aspect ratio.
        QCOMPARE(d.scaledWidth / d.scaledHeight, width / height);
    }

    void insetsFollowTheScale() {
        MediaValues m;
        m.width = 400;
        m.height = 800;
        m.viewInsets = EdgeInsets{0, 4, 8, 100};
        m.viewPadding = EdgeInsets{16, 20, 0, 40};
        const ResponsiveDimensions d = computeDimensions(appSegments(), m);
        // The factor is 500 / 400 = 1.25, so a top inset of 4 becomes 5 and a bottom one of 100
        // becomes 125. The view padding scales alike, from 16 to 20 and from 40 to 50.
        QVERIFY(nearly(d.scaledViewInsets, EdgeInsets{0, 5, 10, 125}));
        QVERIFY(nearly(d.scaledViewPadding, EdgeInsets{20, 25, 0, 50}));
        // Padding is what the view padding leaves beyond the insets, never negative.
        QVERIFY(nearly(d.scaledPadding, EdgeInsets{20, 20, 0, 0}));
    }

    void zeroWindowShowsOnlyBackground() {
        MediaValues m;  // the size before the first frame
        // With both sizes 0 the scaling default is active, so the factor divides by a width of
        // zero.
        const ResponsiveDimensions d = computeDimensions(appSegments(), m);
        QCOMPARE(d.screenWidth, 0.0);
        QCOMPARE(d.screenHeight, 0.0);
        // 0/0 stays not-a-number rather than being clamped to a fake 0.
        QVERIFY(std::isnan(d.scaledPadding.left));
        // A not-a-number compares false with everything, so a clamp by std::max returns whichever
        // argument comes first. Swapping its arguments would turn this into 0.
        QVERIFY(std::isnan(d.scaledPadding.bottom));
    }
};

// Plain arithmetic needs no application object, so none is created.
QTEST_APPLESS_MAIN(ResponsiveSegmentsTest)
#include "tst_responsive_segments.moc"

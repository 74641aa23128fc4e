// The connect button's ripple frames in a real window: they animate while shown, stop entirely
// while the window is hidden, and the scene graph draws the same rings as filled circles painted
// one by one from the ring geometry.

#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "app_fixture.h"
#include "components/ripple_geometry.h"
#include "components/ripple_painter.h"
#include "view_rig.h"

namespace {

// The rings as a painter fills them: circles in drawing order, each with its alpha over the
// frame colour's RGB, over an opaque background.
QImage reference(QSize size, QColor background, bool connected, double t) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const uint32_t rgb = (connected ? ripple::kOnWaveColor : ripple::kOffWaveColor) & 0xFFFFFFu;
    const double w = size.width();
    const QPointF centre(w / 2, size.height() / 2.0);
    for (const ripple::Ring& ring :
         connected ? ripple::onWaveRings(t, w) : ripple::offWaveRings(t, w)) {
        if (ring.alpha == 0 || ring.radius <= 0)
            continue;
        painter.setBrush(QColor::fromRgba((uint32_t(ring.alpha) << 24) | rgb));
        painter.drawEllipse(centre, ring.radius, ring.radius);
    }
    return image;
}

struct Difference {
    int worst = 0;       // largest channel difference of any pixel
    double mean = 0;     // mean channel difference
    int beyondEdge = 0;  // pixels off by more than an antialiased edge explains
};

Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int diff = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q))});
            sum += diff;
            d.worst = std::max(d.worst, diff);
            if (diff > 40)
                ++d.beyondEdge;
        }
    d.mean = double(sum) / (a.width() * a.height());
    return d;
}

}  // namespace

class RippleFramesTest : public QObject {
    Q_OBJECT

    AppFixture m_app;
    ViewRig m_rig{m_app};

    RipplePainter* painter(const char* name) {
        return m_rig.view().rootObject()->findChild<RipplePainter*>(QLatin1String(name));
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_rig.loadScene(
                     "import QtQuick\n"
                     "import Tovren.Components\n"
                     "Row {\n"
                     "  OFFwave { objectName: 'off'; width: 250; height: 400; childSize: 150\n"
                     "    Rectangle { anchors.fill: parent; color: 'white' } }\n"
                     "  ONwave { objectName: 'on'; width: 250; height: 400; childSize: 150\n"
                     "    Rectangle { anchors.fill: parent; color: 'white' } }\n"
                     "}\n",
                     {500, 400}),
                 qPrintable(m_rig.error()));
    }

    void bothFramesAnimateWhileShown() {
        for (const char* name : {"offPainter", "onPainter"}) {
            RipplePainter* p = painter(name);
            QVERIFY2(p, name);
            const int before = p->frameCount();
            const qreal t = p->t();
            QTRY_VERIFY(p->frameCount() > before + 3);
            QVERIFY(p->t() != t && p->t() >= 0 && p->t() <= 1);
        }
        QVERIFY(!painter("offPainter")->connected());
        QVERIFY(painter("onPainter")->connected());
        const qreal scale = painter("offPainter")->childScale();
        QVERIFY(scale >= 0.95 && scale <= 1.0);
    }

    // Hidden (closed to the tray), nothing ticks; shown again, the rings come back.
    void hiddenWindowStopsDrawing() {
        m_rig.view().hide();
        QTest::qWait(100);
        RipplePainter* on = painter("onPainter");
        const int frames = on->frameCount();
        const qreal t = on->t();
        QTest::qWait(500);
        QCOMPARE(on->frameCount(), frames);
        QCOMPARE(on->t(), t);

        m_rig.view().show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_rig.view()));
        QTRY_VERIFY(on->frameCount() > frames + 3);
    }

    // Still rings at chosen phases, in a frame taller than wide (the rings follow the width),
    // against the same rings filled one by one: only antialiased edges may differ.
    void ringsLookAsFilledCircles_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<double>("t");
        QTest::newRow("disconnected, start") << false << 0.05;
        QTest::newRow("disconnected, half way") << false << 0.5;
        QTest::newRow("connected, start") << true << 0.0;
        QTest::newRow("connected, later") << true << 0.7;
    }
    void ringsLookAsFilledCircles() {
        QFETCH(bool, connected);
        QFETCH(double, t);
        const QSize size(300, 360);
        const QColor background(0x3B, 0x3A, 0x48);
        AppFixture app;
        ViewRig rig{app};
        QVERIFY2(rig.loadScene(QStringLiteral("import QtQuick\n"
                                              "import Tovren.Components\n"
                                              "Rectangle { color: '%1'\n"
                                              "  RipplePainter { anchors.fill: parent; clip: true\n"
                                              "    connected: %2; t: %3 } }\n")
                                   .arg(background.name())
                                   .arg(connected ? "true" : "false")
                                   .arg(t)
                                   .toUtf8(),
                               size),
                 qPrintable(rig.error()));
        QVERIFY(QTest::qWaitForWindowExposed(&rig.view()));
        QImage shown = rig.view().grabWindow().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size() / shown.devicePixelRatio(), size);
        shown = shown.scaled(size);
        const QImage painted = reference(size, background, connected, t);
        const QString dir = qEnvironmentVariable("TOVREN_SCREENS_DIR");
        if (!dir.isEmpty()) {  // both looks side by side, for the eye
            QImage pair(size.width() * 2, size.height(), QImage::Format_RGB32);
            QPainter joiner(&pair);
            joiner.drawImage(0, 0, shown);
            joiner.drawImage(size.width(), 0, painted);
            joiner.end();
            pair.save(QStringLiteral("%1/ripple-%2-%3.png")
                          .arg(dir, connected ? QStringLiteral("on") : QStringLiteral("off"))
                          .arg(qRound(t * 100)));
        }
        const Difference d = compare(shown, painted.convertToFormat(QImage::Format_RGB32));
        QVERIFY2(d.mean < 1.0 && d.beyondEdge < 40,
                 qPrintable(QStringLiteral("mean %1, worst %2, %3 pixels far off")
                                .arg(d.mean)
                                .arg(d.worst)
                                .arg(d.beyondEdge)));
    }
};

QTEST_MAIN(RippleFramesTest)
#include "tst_ripple_frames.moc"

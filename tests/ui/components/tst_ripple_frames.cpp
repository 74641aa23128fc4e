// The connect button's ripple frames in a real window: they paint while shown and stop entirely
// while the window is hidden.

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "app_fixture.h"
#include "components/ripple_painter.h"
#include "view_rig.h"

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
            const int before = p->paintCount();
            QTRY_VERIFY(p->paintCount() > before + 3);
            QVERIFY(p->t() >= 0 && p->t() <= 1);
        }
        QVERIFY(!painter("offPainter")->connected());
        QVERIFY(painter("onPainter")->connected());
        QCOMPARE(painter("onPainter")->periodMs(), 700);
        QCOMPARE(painter("offPainter")->periodMs(), 2500);
        const qreal scale = painter("offPainter")->childScale();
        QVERIFY(scale >= 0.95 && scale <= 1.0);
    }

    // Hidden (closed to the tray), nothing ticks; shown again, the rings come back.
    void hiddenWindowStopsPainting() {
        m_rig.view().hide();
        QTest::qWait(100);
        RipplePainter* on = painter("onPainter");
        const int paints = on->paintCount();
        const qreal t = on->t();
        QTest::qWait(500);
        QCOMPARE(on->paintCount(), paints);
        QCOMPARE(on->t(), t);

        m_rig.view().show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_rig.view()));
        QTRY_VERIFY(on->paintCount() > paints + 3);
    }
};

QTEST_MAIN(RippleFramesTest)
#include "tst_ripple_frames.moc"

// The connect button's ripple frames in a real window: they paint while shown and stop entirely
// while the window is hidden.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "components/ripple_painter.h"

class RippleFramesTest : public QObject {
    Q_OBJECT

    QQuickView* m_view = nullptr;

    RipplePainter* painter(const char* name) {
        return m_view->rootObject()->findChild<RipplePainter*>(QLatin1String(name));
    }

private slots:
    void initTestCase() {
        m_view = new QQuickView;
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        m_view->resize(500, 400);
        m_view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(m_view->engine());
        component.setData(
            "import QtQuick\n"
            "import Tovren.Components\n"
            "Row {\n"
            "  OFFwave { objectName: 'off'; width: 250; height: 400; childSize: 150\n"
            "    Rectangle { anchors.fill: parent; color: 'white' } }\n"
            "  ONwave { objectName: 'on'; width: 250; height: 400; childSize: 150\n"
            "    Rectangle { anchors.fill: parent; color: 'white' } }\n"
            "}\n",
            QUrl("qrc:/ripple-test/RippleScene.qml"));
        QObject* root = component.create();
        QVERIFY2(root, qPrintable(component.errorString()));
        m_view->setContent(QUrl("qrc:/ripple-test/RippleScene.qml"), &component, root);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
    }
    void cleanupTestCase() { delete m_view; }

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
        m_view->hide();
        QTest::qWait(100);
        RipplePainter* on = painter("onPainter");
        const int paints = on->paintCount();
        const qreal t = on->t();
        QTest::qWait(500);
        QCOMPARE(on->paintCount(), paints);
        QCOMPARE(on->t(), t);

        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
        QTRY_VERIFY(on->paintCount() > paints + 3);
    }
};

QTEST_MAIN(RippleFramesTest)
#include "tst_ripple_frames.moc"

#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QTimer>
#include <atomic>

class QSGNode;

// Draws the connect button's rings for the controller value `t`: the slow single pulse while
// disconnected, the fast train of rings while connected. One disc is painted once into a texture;
// each ring is that texture placed at its size and opacity by the scene graph, so a tick paints
// nothing on the CPU, and a frame whose animation is stopped costs nothing.
//
// While `running`, the painter advances `t` itself from a clock, `ticksPerSecond` times a second
// (30: the window, which a software renderer redraws whole for every change, is redrawn half as
// often as a 60 Hz animation would; the rings are soft and slow enough not to show it). Stopped,
// it keeps its phase and goes on from there.
class RipplePainter : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal t READ t WRITE setT NOTIFY tChanged)
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY connectedChanged)
    Q_PROPERTY(qreal childScale READ childScale NOTIFY tChanged)
    Q_PROPERTY(int periodMs READ periodMs NOTIFY connectedChanged)
    Q_PROPERTY(QColor frameColor READ frameColor NOTIFY connectedChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(
        int ticksPerSecond READ ticksPerSecond WRITE setTicksPerSecond NOTIFY ticksPerSecondChanged)

public:
    explicit RipplePainter(QQuickItem* parent = nullptr);

    qreal t() const { return m_t; }
    void setT(qreal t);
    bool connected() const { return m_connected; }
    void setConnected(bool connected);
    // The disconnected frame's breathing child scale at `t`.
    qreal childScale() const;
    int periodMs() const;
    QColor frameColor() const;
    bool running() const { return m_timer.isActive(); }
    void setRunning(bool running);
    int ticksPerSecond() const { return m_ticksPerSecond; }
    void setTicksPerSecond(int ticks);
    // How many times the scene graph has taken new ring positions (read from the GUI thread
    // while the render thread may write it).
    int frameCount() const { return m_frames.load(); }

signals:
    void tChanged();
    void connectedChanged();
    void runningChanged();
    void ticksPerSecondChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_elapsedBeforeMs = 0;  // run time before the latest start
    int m_ticksPerSecond = 30;
    qreal m_t = 0;
    bool m_connected = false;
    std::atomic<int> m_frames{0};
};

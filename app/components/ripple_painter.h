#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickItem>
#include <atomic>

class QSGNode;

// Draws the connect button's rings for the controller value `t`: the slow single pulse while
// disconnected, the fast train of rings while connected. One disc is painted once into a texture;
// each ring is that texture placed at its size and opacity by the scene graph, so a tick paints
// nothing on the CPU, and a frame whose animation is stopped costs nothing.
class RipplePainter : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal t READ t WRITE setT NOTIFY tChanged)
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY connectedChanged)
    Q_PROPERTY(qreal childScale READ childScale NOTIFY tChanged)
    Q_PROPERTY(int periodMs READ periodMs NOTIFY connectedChanged)
    Q_PROPERTY(QColor frameColor READ frameColor NOTIFY connectedChanged)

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
    // How many times the scene graph has taken new ring positions (read from the GUI thread
    // while the render thread may write it).
    int frameCount() const { return m_frames.load(); }

signals:
    void tChanged();
    void connectedChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    qreal m_t = 0;
    bool m_connected = false;
    std::atomic<int> m_frames{0};
};

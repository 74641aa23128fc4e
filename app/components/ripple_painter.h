#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>

// Paints the connect button's rings for the controller value `t`: the slow single pulse while
// disconnected, the fast train of rings while connected. It repaints only when `t` changes, so
// a frame whose animation is stopped costs nothing.
class RipplePainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal t READ t WRITE setT NOTIFY tChanged)
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY connectedChanged)
    Q_PROPERTY(qreal childScale READ childScale NOTIFY tChanged)
    Q_PROPERTY(int periodMs READ periodMs NOTIFY connectedChanged)
    Q_PROPERTY(QColor frameColor READ frameColor NOTIFY connectedChanged)
    Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)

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
    int paintCount() const { return m_paintCount; }

    void paint(QPainter* painter) override;

signals:
    void tChanged();
    void connectedChanged();
    void painted();

private:
    qreal m_t = 0;
    bool m_connected = false;
    int m_paintCount = 0;
};

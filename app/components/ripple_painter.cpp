#include "components/ripple_painter.h"

#include <QPainter>

#include "components/ripple_geometry.h"

RipplePainter::RipplePainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RipplePainter::setT(qreal t) {
    if (qFuzzyCompare(m_t + 1, t + 1))
        return;
    m_t = t;
    emit tChanged();
    update();
}

void RipplePainter::setConnected(bool connected) {
    if (m_connected == connected)
        return;
    m_connected = connected;
    emit connectedChanged();
    update();
}

qreal RipplePainter::childScale() const {
    return ripple::offWaveChildScale(m_t);
}

int RipplePainter::periodMs() const {
    return m_connected ? ripple::kOnWavePeriodMs : ripple::kOffWavePeriodMs;
}

QColor RipplePainter::frameColor() const {
    return QColor::fromRgba(m_connected ? ripple::kOnWaveColor : ripple::kOffWaveColor);
}

void RipplePainter::paint(QPainter* painter) {
    const double w = width();
    const QPointF centre(w / 2, height() / 2);
    const uint32_t colour = m_connected ? ripple::kOnWaveColor : ripple::kOffWaveColor;
    const auto rings = m_connected ? ripple::onWaveRings(m_t, w) : ripple::offWaveRings(m_t, w);
    painter->setPen(Qt::NoPen);
    for (const ripple::Ring& ring : rings) {
        if (ring.alpha == 0 || ring.radius <= 0)
            continue;
        painter->setBrush(QColor::fromRgba(ripple::ringColor(colour, ring.alpha)));
        painter->drawEllipse(centre, ring.radius, ring.radius);
    }
    ++m_paintCount;
    emit painted();
}

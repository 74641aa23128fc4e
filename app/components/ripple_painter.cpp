/*
 * Advances a phase from a timer and draws it as scene graph nodes. While running, each tick turns
 * the total run time into a phase, setT() stores it and requests an update, and the next
 * updatePaintNode() places one textured image per ring. Nodes and texture persist between frames:
 * the nodes are rebuilt when the ring count changes, the texture then too or when its colour or
 * pixel size changes.
 */
#include "components/ripple_painter.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGOpacityNode>
#include <QSGTexture>
#include <memory>

#include "components/ripple_geometry.h"

namespace {

// The rings under one node that also owns the disc texture they share (released on the render
// thread with the node).
struct RingsNode : QSGNode {
    // The base destructor would delete the rings as well, but only after the members, the disc
    // included, are gone.
    ~RingsNode() override {
        // The rings go before the texture they show.
        while (QSGNode* ring = firstChild()) {
            removeChildNode(ring);
            delete ring;
        }
    }
    std::unique_ptr<QSGTexture> disc;
    QRgb discColour = 0;
    int discPixels = 0;
};

// An antialiased opaque disc filling a square of `pixels`, in the frame colour's RGB.
QImage discImage(int pixels, QRgb rgb) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(qRed(rgb), qGreen(rgb), qBlue(rgb)));
    painter.drawEllipse(QRectF(0, 0, pixels, pixels));
    return image;
}

}  // namespace

RipplePainter::RipplePainter(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag the scene graph does not call updatePaintNode().
    setFlag(ItemHasContents, true);
    m_timer.setTimerType(Qt::PreciseTimer);
    // Integer division: 30 ticks a second give 33 ms.
    m_timer.setInterval(1000 / m_ticksPerSecond);
    connect(&m_timer, &QTimer::timeout, this, &RipplePainter::tick);
}

void RipplePainter::setRunning(bool running) {
    // The timer doubles as the running flag, so a repeated start cannot restart the clock and lose
    // the time measured so far.
    if (running == m_timer.isActive())
        return;
    if (running) {
        m_clock.start();
        m_timer.start();
    } else {
        // The next start zeroes the clock, so this run's time has to be added to the total here
        // for the phase to go on from where it stopped.
        m_elapsedBeforeMs += m_clock.elapsed();
        m_timer.stop();
    }
    emit runningChanged();
}

void RipplePainter::setTicksPerSecond(int ticks) {
    // The lower bound keeps the divisor below above zero; the interval stays between 8 and 1000
    // ms.
    ticks = qBound(1, ticks, 120);
    if (ticks == m_ticksPerSecond)
        return;
    m_ticksPerSecond = ticks;
    m_timer.setInterval(1000 / ticks);
    emit ticksPerSecondChanged();
}

void RipplePainter::tick() {
    // The run time is not reset when `connected` changes, only the period is: 3000 ms is phase 0.2
    // while disconnected and 200 / 700, about 0.29, while connected.
    setT(ripple::progressAt(m_elapsedBeforeMs + m_clock.elapsed(), periodMs()));
}

void RipplePainter::setT(qreal t) {
    // qFuzzyCompare is relative and does not work against 0, so both sides are shifted by 1.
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

void RipplePainter::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    // Rings are placed relative to the item, so a mere move needs no new nodes.
    if (newGeometry.size() != oldGeometry.size())
        update();
    QQuickItem::geometryChange(newGeometry, oldGeometry);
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

// Runs on the render thread while the GUI thread waits, so reading the members is safe.
QSGNode* RipplePainter::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const double w = width();
    QQuickWindow* win = window();
    if (w <= 0 || height() <= 0 || !win) {
        // The old node is ours to delete when null is returned in its place.
        delete old;
        return nullptr;
    }
    const auto rings = m_connected ? ripple::onWaveRings(m_t, w) : ripple::offWaveRings(m_t, w);
    // The colour's alpha is dropped because each ring's opacity comes from its own alpha.
    const QRgb rgb = (m_connected ? ripple::kOnWaveColor : ripple::kOffWaveColor) & 0xFFFFFFu;
    // Painted at the largest radius a ring reaches (x = 6 gives half the width), so a ring is
    // only ever scaled down.
    const double maxRadius = ripple::onWaveRings(1, w).back().radius;
    // A width of 100 at pixel ratio 2 gives a radius of 50 and a disc of 200 pixels.
    const int pixels = qMax(2, qCeil(2 * maxRadius * win->effectiveDevicePixelRatio()));

    auto* root = static_cast<RingsNode*>(old);
    // Two rings while disconnected and six while connected, so a switch builds a new root. Its
    // empty `disc` then forces a new texture, which the new image nodes need.
    if (!root || root->childCount() != static_cast<int>(rings.size())) {
        delete root;
        root = new RingsNode;
        for (size_t i = 0; i < rings.size(); ++i) {
            auto* opacity = new QSGOpacityNode;
            QSGImageNode* image = win->createImageNode();
            image->setFiltering(QSGTexture::Linear);
            opacity->appendChildNode(image);
            root->appendChildNode(opacity);
        }
    }
    const bool newDisc = !root->disc || root->discColour != rgb || root->discPixels != pixels;
    if (newDisc) {
        // The image nodes still point at the old texture after this, so each must get the new one
        // in the loop below, within the same call.
        root->disc.reset(win->createTextureFromImage(discImage(pixels, rgb)));
        root->discColour = rgb;
        root->discPixels = pixels;
    }
    const QPointF centre(w / 2, height() / 2);
    QSGNode* child = root->firstChild();
    for (const ripple::Ring& ring : rings) {
        auto* opacity = static_cast<QSGOpacityNode*>(child);
        auto* image = static_cast<QSGImageNode*>(opacity->firstChild());
        if (newDisc)
            image->setTexture(root->disc.get());
        image->setRect(QRectF(centre.x() - ring.radius, centre.y() - ring.radius, 2 * ring.radius,
                              2 * ring.radius));
        // At x = 0 the radius is 0 while alpha is 255, so an empty ring is hidden explicitly.
        opacity->setOpacity(ring.radius > 0 ? ring.alpha / 255.0 : 0.0);
        child = child->nextSibling();
    }
    m_frames.fetch_add(1);
    return root;
}

/*
 * Turns a list of QML stop objects into gradient stops and fills the item with them. Each setter
 * ignores an unchanged value; otherwise it stores the new one, emits the shared signal and
 * requests a repaint. paint() converts the stored list afresh and then takes either the radial or
 * the linear branch.
 */
#include "components/gradient_paint.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantMap>
#include <algorithm>

GradientPaint::GradientPaint(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void GradientPaint::setStops(const QVariantList& stops) {
    if (stops == m_stops)
        return;
    m_stops = stops;
    emit looksChanged();
    update();
}

void GradientPaint::setRadial(bool radial) {
    if (radial == m_radial)
        return;
    m_radial = radial;
    emit looksChanged();
    update();
}

void GradientPaint::setRadius(qreal radius) {
    // qFuzzyCompare is relative and useless next to 0; adding 1 to both sides makes 0 and 1e-13
    // count as equal.
    if (qFuzzyCompare(radius + 1, m_radius + 1))
        return;
    m_radius = radius;
    emit looksChanged();
    update();
}

QGradientStops GradientPaint::gradientStops(const QVariantList& stops) {
    QGradientStops out;
    for (const QVariant& entry : stops) {
        const QVariantMap map = entry.toMap();
        const QVariant colour = map.value(QStringLiteral("color"));
        QColor c = colour.metaType() == QMetaType::fromType<QColor>()
                       ? colour.value<QColor>()
                       : QColor::fromString(colour.toString());
        bool numeric = false;
        const qreal position = map.value(QStringLiteral("position")).toReal(&numeric);
        // An entry whose position is missing or not a number is dropped too, rather than landing
        // at 0.
        if (!c.isValid() || !numeric)
            continue;
        out.append({std::clamp(position, 0.0, 1.0), c});
    }
    // Stable, so stops sharing a position keep their listed order, including those clamped to the
    // same end.
    std::stable_sort(out.begin(), out.end(), [](const QGradientStop& a, const QGradientStop& b) {
        return a.first < b.first;
    });
    return out;
}

void GradientPaint::paint(QPainter* painter) {
    const QGradientStops stops = gradientStops(m_stops);
    const QRectF box = boundingRect();
    if (stops.isEmpty() || box.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // Without this the rounded rectangle would also get an outline.
    painter->setPen(Qt::NoPen);
    // The glow fills the whole box; the corner radius plays no part here.
    if (m_radial) {
        // Position 0.5 is the inscribed circle, 1 twice as far: the stops mean what they mean
        // in a radial gradient whose radius is the item's width.
        QRadialGradient gradient(box.center(), box.width());
        gradient.setStops(stops);
        painter->fillRect(box, gradient);
        return;
    }
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setStops(stops);
    painter->setBrush(gradient);
    // Limits the corners to half the shorter side: radius 100 in a 200 by 40 box becomes 20, a
    // pill shape.
    const qreal r = std::min({m_radius, box.width() / 2, box.height() / 2});
    painter->drawRoundedRect(box, r, r);
}

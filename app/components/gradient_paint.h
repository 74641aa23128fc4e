#pragma once

#include <QtQml/qqmlregistration.h>
#include <QGradientStops>
#include <QQuickPaintedItem>
#include <QVariantList>

// A gradient painted once into the item's texture and drawn from it until the item's size or
// looks change: the accent fill from top-left to bottom-right inside a rounded rectangle, or a
// radial glow from the centre to the inscribed circle. Cheaper than a shader effect, which would
// bring a shader compiler into the process.
//
// `stops` lists {position, color} objects, as a QML Gradient's stops.
class GradientPaint : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList stops READ stops WRITE setStops NOTIFY looksChanged)
    Q_PROPERTY(bool radial READ radial WRITE setRadial NOTIFY looksChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY looksChanged)

public:
    explicit GradientPaint(QQuickItem* parent = nullptr);

    QVariantList stops() const { return m_stops; }
    void setStops(const QVariantList& stops);
    bool radial() const { return m_radial; }
    void setRadial(bool radial);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    // The stops as the painter takes them: positions clamped to 0..1, entries without a usable
    // colour left out, in order of position.
    static QGradientStops gradientStops(const QVariantList& stops);

    void paint(QPainter* painter) override;

signals:
    void looksChanged();

private:
    QVariantList m_stops;
    bool m_radial = false;
    qreal m_radius = 0;
};

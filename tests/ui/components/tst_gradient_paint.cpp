// The painted gradients: stops as QML gives them, the accent fill inside its rounded rectangle
// from top-left to bottom-right, the radial glow fading out at the inscribed circle.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "components/gradient_paint.h"

namespace {

// Checks GradientPaint without a window, by converting stop lists directly and by painting into an
// image and sampling pixels. The stop helper builds the map that stands for one QML gradient stop,
// and the same maps feed the conversion table and the painted cases. Painted pixels are compared
// with a tolerance, because interpolation and rounding shift the channels slightly.
QVariantMap stop(QVariant position, QVariant colour) {
    return {{QStringLiteral("position"), position}, {QStringLiteral("color"), colour}};
}

// Gives the item the image's size before painting, so the gradient's geometry matches the pixels
// sampled later. The image starts transparent, so an alpha of 0 means that nothing visible was
// painted there.
QImage render(GradientPaint& item, QSize size) {
    item.setSize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter);
    return image;
}

// Channels within `tolerance` of each other.
bool near(QRgb a, QRgb b, int tolerance = 12) {
    // Alpha counts too, so a clear pixel does not match an opaque one of the same colour. The
    // limit is inclusive: at 12, a difference of 12 passes and 13 fails.
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance &&
           std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

}  // namespace

class GradientPaintTest : public QObject {
    Q_OBJECT

private slots:
    void stopsAsQmlGivesThem_data() {
        QTest::addColumn<QVariantList>("stops");
        QTest::addColumn<QList<qreal>>("positions");
        QTest::addColumn<QStringList>("colours");
        QTest::newRow("colour values and names")
            << QVariantList{stop(0.0, QColor(Qt::red)), stop(1.0, QStringLiteral("#0000ff"))}
            << QList<qreal>{0.0, 1.0} << QStringList{"#ff0000", "#0000ff"};
        // Positions are clamped to 0..1 and then sorted: 2.0 becomes 1, -1 becomes 0, and the
        // order turns into red, lime, blue.
        QTest::newRow("out of order, out of range")
            << QVariantList{stop(2.0, QStringLiteral("blue")), stop(-1, QStringLiteral("red")),
                            stop(0.5, QStringLiteral("lime"))}
            << QList<qreal>{0.0, 0.5, 1.0} << QStringList{"#ff0000", "#00ff00", "#0000ff"};
        // An unknown colour name, a position that is not a number and an entry that is not a map
        // are dropped. "transparent" is a real colour and stays, with alpha 0.
        QTest::newRow("unusable entries left out")
            << QVariantList{stop(0.0, QStringLiteral("no colour")),
                            stop("x", QStringLiteral("red")), QVariant(7),
                            stop(0.3, QStringLiteral("transparent"))}
            << QList<qreal>{0.3} << QStringList{"#00000000"};
        QTest::newRow("none") << QVariantList{} << QList<qreal>{} << QStringList{};
    }
    void stopsAsQmlGivesThem() {
        QFETCH(QVariantList, stops);
        QFETCH(QList<qreal>, positions);
        QFETCH(QStringList, colours);
        const QGradientStops got = GradientPaint::gradientStops(stops);
        // The sizes must match first, since the loop uses the same index for all three lists.
        QCOMPARE(got.size(), positions.size());
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].first, positions[i]);
            const QColor want = QColor::fromString(colours[i]);
            QCOMPARE(got[i].second.rgba(), want.rgba());
        }
    }

    void accentFillRunsCornerToCornerInsideItsRoundedRectangle() {
        GradientPaint item;
        item.setStops({stop(0.0, QColor(Qt::red)), stop(1.0, QColor(Qt::blue))});
        // Half of the height of 40, so the short ends are full half circles and the corner pixels
        // lie outside the shape.
        item.setRadius(20);
        const QImage image = render(item, QSize(200, 40));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);  // the rounded corners stay clear
        QCOMPARE(qAlpha(image.pixel(199, 39)), 0);
        // Projected on the diagonal of 200 by 40, this point lies at (20*200 + 2*40) / 41600,
        // about 0.098, which gives a red of about 230 and a blue of about 25.
        QVERIFY(near(image.pixel(20, 2), qRgb(230, 0, 25), 30));    // near the start: red
        QVERIFY(near(image.pixel(180, 37), qRgb(25, 0, 230), 30));  // near the end: blue
        // The centre projects to exactly 0.5, so red and blue are mixed evenly.
        const QRgb middle = image.pixel(100, 20);
        QVERIFY2(near(middle, qRgb(128, 0, 127), 8), qPrintable(QColor(middle).name()));
        // Along the diagonal, not across: the same column is bluer lower down.
        QVERIFY(qBlue(image.pixel(100, 35)) > qBlue(image.pixel(100, 5)));
    }

    void radialGlowFadesOutAtTheInscribedCircle() {
        GradientPaint item;
        item.setRadial(true);
        // The transparent stop at 0.5 should land 50 pixels from the centre, on the inscribed
        // circle. The sample 25 pixels out is then half faded, with an alpha near 128, while the
        // corner, about 71 pixels out, stays clear.
        item.setStops({stop(0.0, QColor(Qt::white)), stop(0.5, QStringLiteral("transparent"))});
        const QImage image = render(item, QSize(100, 100));
        QVERIFY(near(image.pixel(50, 50), qRgb(255, 255, 255), 8));
        QVERIFY(qAlpha(image.pixel(50, 25)) > 80 && qAlpha(image.pixel(50, 25)) < 180);  // halfway
        QVERIFY(qAlpha(image.pixel(50, 0)) <= 8);                                        // the edge
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);  // and beyond
    }
};

QTEST_MAIN(GradientPaintTest)
#include "tst_gradient_paint.moc"

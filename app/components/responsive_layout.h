/*
 * Holds the window size written by QML beside the read-only results derived from it. The
 * properties share one change signal, emitted after the results are stored, so a binding never
 * sees a half-updated set.
 */
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

// The responsive wrapper's numbers for QML: from the window size to the size the screens are
// laid out at and the factor they are drawn at.
class ResponsiveLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed)
    Q_PROPERTY(qreal windowHeight READ windowHeight WRITE setWindowHeight NOTIFY changed)
    Q_PROPERTY(qreal screenWidth READ screenWidth NOTIFY changed)
    Q_PROPERTY(qreal scaledWidth READ scaledWidth NOTIFY changed)
    Q_PROPERTY(qreal scaledHeight READ scaledHeight NOTIFY changed)
    Q_PROPERTY(qreal contentScale READ contentScale NOTIFY changed)
    Q_PROPERTY(QString activeName READ activeName NOTIFY changed)
    Q_PROPERTY(QString activeBehavior READ activeBehavior NOTIFY changed)

public:
    explicit ResponsiveLayout(QObject* parent = nullptr);

    qreal windowWidth() const { return m_windowWidth; }
    qreal windowHeight() const { return m_windowHeight; }
    void setWindowWidth(qreal width);
    void setWindowHeight(qreal height);
    qreal screenWidth() const { return m_screenWidth; }
    qreal scaledWidth() const { return m_scaledWidth; }
    qreal scaledHeight() const { return m_scaledHeight; }
    // Falls back to 1 while no positive layout width exists, which avoids dividing by zero. A
    // window 400 wide laid out at 500 gives 0.8.
    qreal contentScale() const { return m_scaledWidth > 0 ? m_screenWidth / m_scaledWidth : 1; }
    QString activeName() const { return m_activeName; }
    QString activeBehavior() const { return m_activeBehavior; }

signals:
    void changed();

private:
    // Must follow every change of the window size, since the getters only return stored results.
    void recompute();

    qreal m_windowWidth = 0;
    qreal m_windowHeight = 0;
    // The results stay 0 until the first size change, because the constructor computes nothing.
    qreal m_screenWidth = 0;
    qreal m_scaledWidth = 0;
    qreal m_scaledHeight = 0;
    QString m_activeName;
    QString m_activeBehavior;
};

/*
 * Feeds the window size through the application's breakpoint segments and publishes the outcome to
 * QML. Width and height arrive through separate setters, so a resize of both recomputes twice, the
 * first time with one old side.
 */
#include "components/responsive_layout.h"

#include "components/responsive_segments.h"

ResponsiveLayout::ResponsiveLayout(QObject* parent) : QObject(parent) {}

void ResponsiveLayout::setWindowWidth(qreal width) {
    if (width == m_windowWidth)
        return;
    m_windowWidth = width;
    recompute();
}

void ResponsiveLayout::setWindowHeight(qreal height) {
    if (height == m_windowHeight)
        return;
    m_windowHeight = height;
    recompute();
}

void ResponsiveLayout::recompute() {
    responsive::MediaValues media;
    media.width = m_windowWidth;
    media.height = m_windowHeight;
    const responsive::ResponsiveDimensions d =
        responsive::computeDimensions(responsive::appSegments(), media);
    m_screenWidth = d.screenWidth;
    m_scaledWidth = d.scaledWidth;
    m_scaledHeight = d.scaledHeight;
    // Cleared first, so a width without an active segment leaves no stale name behind.
    m_activeName.clear();
    m_activeBehavior.clear();
    if (d.active) {
        // The segment below 500 is unnamed and gives an empty string.
        m_activeName = QString::fromStdString(d.active->responsiveBreakpoint.name.value_or(""));
        m_activeBehavior =
            QString::fromLatin1(responsive::behaviorName(d.active->responsiveBreakpoint.behavior));
    }
    emit changed();
}

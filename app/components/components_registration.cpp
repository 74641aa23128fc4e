/*
 * Both types are registered as creatable, so QML documents importing Tovren 1.0 can instantiate
 * them directly.
 */
#include "components/components_registration.h"

#include <QQmlEngine>

#include "components/responsive_layout.h"
#include "components/ripple_painter.h"

void registerComponentTypes() {
    qmlRegisterType<RipplePainter>("Tovren", 1, 0, "RipplePainter");
    qmlRegisterType<ResponsiveLayout>("Tovren", 1, 0, "ResponsiveLayout");
}

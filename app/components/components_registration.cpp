#include "components_registration.h"

#include <QQmlEngine>

#include "responsive_layout.h"
#include "ripple_painter.h"

void registerComponentTypes() {
    qmlRegisterType<RipplePainter>("Tovren", 1, 0, "RipplePainter");
    qmlRegisterType<ResponsiveLayout>("Tovren", 1, 0, "ResponsiveLayout");
}

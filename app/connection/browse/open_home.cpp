#include "open_home.h"

#include <QObject>
#include <QVariant>

#include "navigator.h"

void openHomeScreen(Navigator& navigator, const QString& reason) {
    if (!navigator.replaceAll(QStringLiteral("Home")))
        return;
    if (QObject* home = navigator.currentState())
        home->setProperty("pageKey", reason);
}

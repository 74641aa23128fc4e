#include "open_home.h"

#include "navigator.h"

void openHomeScreen(Navigator& navigator, const QString& reason) {
    // The home screen takes its opening reason from the name it is opened by.
    navigator.replaceAll(reason.isEmpty() ? QStringLiteral("Home")
                                          : QStringLiteral("Home/") + reason);
}

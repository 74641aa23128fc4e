#include "connection/browse/open_home.h"

#include "shell/ui/navigator.h"

void openHomeScreen(Navigator& navigator, const QString& reason) {
    // The home screen takes its opening reason from the name it is opened by.
    navigator.replaceAll(reason.isEmpty() ? QStringLiteral("Home")
                                          : QStringLiteral("Home/") + reason);
}

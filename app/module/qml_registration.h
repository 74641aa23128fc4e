#pragma once

#include <QString>

class QQmlEngine;
struct ConnectionServices;

// Makes the services known to `engine` as the singletons of Tovren.Shell and the screens known
// to the navigator (each by its view in its area's QML module); `assetsDir` is the folder
// holding images/ and fonts/.
void registerApp(QQmlEngine& engine, const ConnectionServices& services, const QString& assetsDir);

// The root view, the first file the window loads.
inline constexpr const char* kRootView = "qrc:/qt/qml/Tovren/Module/APP.qml";

// The families the screens name, mapped onto the families inside the bundled files.
void registerFonts(const QString& fontsDir);

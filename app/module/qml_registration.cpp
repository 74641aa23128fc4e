/*
 * Connects the QML side to the program: one function installs the services and registers each
 * area's screens, the other loads the bundled fonts and maps the family names used by screens onto
 * them.
 */
#include "module/qml_registration.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

#include "account/account_screens.h"
#include "account/manage/manage_screens.h"
#include "bootstrap/bootstrap_screens.h"
#include "connection/browse/browse_screens.h"
#include "connection/connection_services.h"
#include "connection/screens/connection_screens.h"
#include "shell/ui/qml_services.h"

void registerApp(QQmlEngine& engine, const ConnectionServices& services, const QString& assetsDir) {
    installQmlServices(engine, services, assetsDir);
    registerBootstrapScreens(services);
    registerConnectionScreens(services);
    registerAccountScreens(services);
    registerBrowseScreens(services);
    registerManageScreens(services);
}

void registerFonts(const QString& fontsDir) {
    struct Font {
        const char* family;
        const char* internal;
        const char* files[3];
    };
    // Unused file slots hold nullptr, which the loading loop skips.
    const Font fonts[] = {
        {"yekanbakh",
         "Vazirmatn",
         {"yekanbakh/Vazirmatn-Regular.ttf", "yekanbakh/Vazirmatn-Medium.ttf",
          "yekanbakh/Vazirmatn-Bold.ttf"}},
        {"rubik", "Rubik", {"rubik/Rubik-Regular.ttf", "rubik/Rubik-Medium.ttf", nullptr}},
        {"english", "Inter", {"english/Inter-Regular.otf", "english/Inter-Bold.otf", nullptr}},
        {"Material Icons",
         "Material Icons",
         {"material-icons/MaterialIcons-Regular.ttf", nullptr, nullptr}},
    };
    for (const Font& font : fonts) {
        // A file that fails to load costs only a warning; the remaining files and the substitution
        // still go ahead.
        for (const char* file : font.files)
            if (file && QFontDatabase::addApplicationFont(QDir(fontsDir).filePath(file)) < 0)
                qWarning() << "font not loaded:" << file;
        // The comparison is case-sensitive, so "rubik" is mapped to "Rubik", while "Material
        // Icons" already matches its internal name and needs no mapping.
        if (qstrcmp(font.family, font.internal) != 0)
            QFont::insertSubstitution(font.family, font.internal);
    }
}

#include "module/qml_registration.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>

#include "account/account_screens.h"
#include "account/manage/manage_screens.h"
#include "bootstrap/bootstrap_screens.h"
#include "components/components_registration.h"
#include "connection/browse/browse_screens.h"
#include "connection/connection_services.h"
#include "connection/screens/connection_screens.h"
#include "shell/app_language.h"
#include "shell/localization_service.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"

bool DarkMode::isDarkMode() const {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void registerApp(const ConnectionServices& services, const QString& assetsDir, QObject* owner) {
    qmlRegisterSingletonInstance("Tovren", 1, 0, "Navigator", &services.navigator);
    qmlRegisterSingletonInstance("Tovren", 1, 0, "Loc", &services.localization);
    qmlRegisterSingletonInstance("Tovren", 1, 0, "Dialogs", &services.dialogs);
    qmlRegisterSingletonInstance("Tovren", 1, 0, "Busy", &services.busy);
    qmlRegisterSingletonInstance("Tovren", 1, 0, "AppLang", &services.language);
    qmlRegisterSingletonInstance("Tovren", 1, 0, "DarkMode", new DarkMode(owner));
    qmlRegisterSingletonInstance("Tovren", 1, 0, "Assets", new Assets(assetsDir, owner));
    registerComponentTypes();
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
        for (const char* file : font.files)
            if (file && QFontDatabase::addApplicationFont(QDir(fontsDir).filePath(file)) < 0)
                qWarning() << "font not loaded:" << file;
        if (qstrcmp(font.family, font.internal) != 0)
            QFont::insertSubstitution(font.family, font.internal);
    }
}

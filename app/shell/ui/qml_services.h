#pragma once

// The runtime services as QML sees them: singletons of the module Tovren.Shell (Navigator, Loc,
// Dialogs, Busy, AppLang, DarkMode, Assets). The objects belong to the program, not to QML; an
// engine is handed the ones it shows with `installQmlServices` before it loads a view, so two
// engines (or two tests) never share them.

#include <QtQml/qqml.h>
#include <QObject>
#include <QString>

#include "shell/app_language.h"
#include "shell/localization_service.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"

class QJSEngine;
class QQmlEngine;
struct AppServices;

// Brightness of the platform's appearance; the colours of the theme stay the same either way.
class DarkMode : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDarkMode READ isDarkMode CONSTANT)

public:
    using QObject::QObject;
    bool isDarkMode() const;
};

// Where the screens find their images.
class Assets : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString path READ path CONSTANT)

public:
    Assets(QString path, QObject* parent) : QObject(parent), m_path(std::move(path)) {}
    QString path() const { return m_path; }

private:
    QString m_path;
};

// Gives `engine` the services its singletons stand for and the place of the modules' files;
// `assetsDir` holds images/ and fonts/. The helper objects live as long as the engine.
void installQmlServices(QQmlEngine& engine, const AppServices& services, const QString& assetsDir);

namespace qmlservices {

// The object of class `type` an engine was given, kept in C++ ownership; null (with a warning)
// when it was given none.
QObject* of(QJSEngine* engine, const QMetaObject& type);

// What makes a service a singleton: QML asks it for the engine's instance.
template <typename T>
struct Singleton {
    static T* create(QQmlEngine*, QJSEngine* engine) {
        return static_cast<T*>(of(engine, T::staticMetaObject));
    }
};

}  // namespace qmlservices

struct NavigatorSingleton : qmlservices::Singleton<Navigator> {
    Q_GADGET
    QML_FOREIGN(Navigator)
    QML_NAMED_ELEMENT(Navigator)
    QML_SINGLETON
};

struct LocSingleton : qmlservices::Singleton<LocalizationService> {
    Q_GADGET
    QML_FOREIGN(LocalizationService)
    QML_NAMED_ELEMENT(Loc)
    QML_SINGLETON
};

struct DialogsSingleton : qmlservices::Singleton<DialogService> {
    Q_GADGET
    QML_FOREIGN(DialogService)
    QML_NAMED_ELEMENT(Dialogs)
    QML_SINGLETON
};

struct BusySingleton : qmlservices::Singleton<BusyOverlay> {
    Q_GADGET
    QML_FOREIGN(BusyOverlay)
    QML_NAMED_ELEMENT(Busy)
    QML_SINGLETON
};

struct AppLangSingleton : qmlservices::Singleton<AppLanguage> {
    Q_GADGET
    QML_FOREIGN(AppLanguage)
    QML_NAMED_ELEMENT(AppLang)
    QML_SINGLETON
};

struct DarkModeSingleton : qmlservices::Singleton<DarkMode> {
    Q_GADGET
    QML_FOREIGN(DarkMode)
    QML_NAMED_ELEMENT(DarkMode)
    QML_SINGLETON
};

struct AssetsSingleton : qmlservices::Singleton<Assets> {
    Q_GADGET
    QML_FOREIGN(Assets)
    QML_NAMED_ELEMENT(Assets)
    QML_SINGLETON
};

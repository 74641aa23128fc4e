#include "shell/ui/qml_services.h"

#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QQmlEngine>
#include <type_traits>

#include "shell/ui/app_services.h"

namespace {

// The services one engine shows, a child of that engine.
class ServiceSet : public QObject {
public:
    using QObject::QObject;
    QHash<const QMetaObject*, QObject*> objects;
};

constexpr const char* kSetName = "tovrenQmlServices";

}  // namespace

bool DarkMode::isDarkMode() const {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void installQmlServices(QQmlEngine& engine, const AppServices& services, const QString& assetsDir) {
    // Where the modules' files sit in the resources (Qt 6.4 does not look there by itself).
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    auto* set = engine.findChild<ServiceSet*>(kSetName, Qt::FindDirectChildrenOnly);
    if (!set) {
        set = new ServiceSet(&engine);
        set->setObjectName(kSetName);
    }
    // Keyed by the class QML asks for, so that a test's subclass still answers.
    const auto add = [set](auto* object) {
        using Type = std::remove_pointer_t<decltype(object)>;
        set->objects.insert(&Type::staticMetaObject, object);
    };
    add(&services.navigator);
    add(&services.localization);
    add(&services.dialogs);
    add(&services.busy);
    add(&services.language);
    add(new DarkMode(set));
    add(new Assets(assetsDir, set));
}

QObject* qmlservices::of(QJSEngine* engine, const QMetaObject& type) {
    auto* set =
        engine ? engine->findChild<ServiceSet*>(kSetName, Qt::FindDirectChildrenOnly) : nullptr;
    QObject* object = set ? set->objects.value(&type) : nullptr;
    if (!object) {
        qWarning() << "no" << type.className() << "was given to this QML engine";
        return nullptr;
    }
    // The program owns its services: the engine must not delete them when it goes.
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

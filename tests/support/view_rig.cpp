#include "view_rig.h"

#include <QDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "app_fixture.h"
#include "module/inspector.h"
#include "module/qml_registration.h"

namespace {

// As the inspector finds it, then among the object children for an item that has no visual
// parent.
QQuickItem* find(QQuickItem* from, const QString& name) {
    if (!from)
        return nullptr;
    if (QQuickItem* item = findItemNamed(from, name))
        return item;
    return from->findChild<QQuickItem*>(name);
}

}  // namespace

ViewRig::ViewRig(AppFixture& app) : m_app(app) {}

ViewRig::~ViewRig() {
    // The screens go before the window that shows them.
    m_app.navigator.clear();
    m_view.reset();
}

bool ViewRig::load() {
    const QString assets = qEnvironmentVariable("TOVREN_SOURCE_DIR") + "/assets";
    registerFonts(assets + "/fonts");
    prepare({360, 600});
    m_view->setSource(QUrl(kRootView));
    return show();
}

bool ViewRig::loadScene(const QByteArray& qml, QSize size) {
    prepare(size);
    QQmlComponent component(m_view->engine());
    component.setData(qml, QUrl(QStringLiteral("qrc:/view-rig/Scene.qml")));
    QObject* root = component.create();
    if (!root) {
        m_error = component.errorString();
        return false;
    }
    m_view->setContent(component.url(), &component, root);
    return show();
}

void ViewRig::prepare(QSize size) {
    m_view = std::make_unique<QQuickView>();
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->resize(size);
    registerApp(*m_view->engine(), m_app.services(),
                qEnvironmentVariable("TOVREN_SOURCE_DIR") + "/assets");
    // Where the program keeps the plugins it loads on first use (the embedded browser).
    m_view->engine()->addImportPath(qEnvironmentVariable("TOVREN_BINARY_DIR") + "/bin/data/qml");
}

bool ViewRig::show() {
    if (m_view->status() == QQuickView::Error) {
        for (const QQmlError& e : m_view->errors())
            m_error += e.toString() + '\n';
        return false;
    }
    m_view->show();
    if (!QTest::qWaitForWindowExposed(m_view.get())) {
        m_error = QStringLiteral("the window was never shown");
        return false;
    }
    return true;
}

QQuickItem* ViewRig::item(const QString& name) const {
    return find(m_view->contentItem(), name);
}

QQuickItem* ViewRig::onScreen(const QString& name) const {
    QQuickItem* stack = item(QStringLiteral("navigatorStack"));
    QQuickItem* top = stack ? stack->property("currentItem").value<QQuickItem*>() : nullptr;
    return top ? find(top, name) : nullptr;
}

bool ViewRig::open(const QString& screen, const QVariantMap& arguments) {
    if (!m_app.navigator.replaceAll(screen, arguments))
        return false;
    return QTest::qWaitFor(
        [&] {
            QQuickItem* stack = item(QStringLiteral("navigatorStack"));
            auto* top = stack->property("currentItem").value<QQuickItem*>();
            return top && top->objectName() == screen && !stack->property("busy").toBool();
        },
        5000);
}

// Settled: no screen is sliding and the target has kept its place for one wait. Positioners,
// list views and the slide-in move items for a few frames after they exist; a click aimed before
// then lands beside its target.
bool ViewRig::settled(QQuickItem* target) {
    QQuickItem* stack = item(QStringLiteral("navigatorStack"));
    if (stack && stack->property("busy").toBool())
        return false;
    const QPointF before = target->mapToScene(QPointF(0, 0));
    QTest::qWait(50);
    return target->mapToScene(QPointF(0, 0)) == before;
}

bool ViewRig::click(QQuickItem* target, QPointF at) {
    if (!target)
        return false;
    const QPointer<QQuickItem> guard(target);
    scrollIntoView(target);
    if (!QTest::qWaitFor([&] { return !guard || settled(guard); }, 3000) || !guard)
        return false;
    if (at.x() < 0)
        at = QPointF(target->width() / 2, target->height() / 2);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, target->mapToScene(at).toPoint());
    return true;
}

void ViewRig::type(const QString& text) {
    for (const QChar c : text)
        QTest::keyClick(m_view.get(), c.toLatin1());
}

void ViewRig::picture(const QString& name, int settleMs) {
    const QString dir = qEnvironmentVariable("TOVREN_SCREENS_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(settleMs);
    if (!m_view->grabWindow().save(QDir(dir).filePath(name + ".png")))
        qWarning() << "picture not written:" << name;
}

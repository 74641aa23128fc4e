#include "view_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

namespace viewhost {

ProjectDescription ProjectDescription::forProgramFolder(const QString& programFolder,
                                                        std::vector<std::string> arguments) {
    const QDir data(QDir(programFolder).filePath(QStringLiteral("data")));
    return {data.filePath(QStringLiteral("viewhost_assets")),
            data.filePath(QStringLiteral("app.so")), std::move(arguments)};
}

ViewController::ViewController(QSize clientSize, ProjectDescription project)
    : m_project(std::move(project)),
      m_messenger(std::make_unique<QueuedMessenger>()),
      m_view(std::make_unique<QQuickView>()),
      m_plugins(std::make_unique<EnginePluginRegistry>(*m_messenger, *m_view)) {
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->resize(clientSize);
}

ViewController::~ViewController() {
    m_frameWatch.reset();
    m_plugins.reset();
    m_view.reset();
    m_messenger.reset();
}

bool ViewController::loadModule() {
    const QString path = m_project.modulePath;
    if (!QFileInfo(path).isFile()) {
        m_error =
            QStringLiteral("the UI module %1 does not exist").arg(QDir::toNativeSeparators(path));
        return false;
    }
    m_library.setFileName(path);
    // Every symbol is bound now, so a module that misses one fails here, not in the middle of a
    // session.
    m_library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!m_library.load()) {
        m_error = QStringLiteral("the UI module %1 could not be loaded: %2")
                      .arg(QDir::toNativeSeparators(path), m_library.errorString());
        return false;
    }
    auto version =
        reinterpret_cast<ModuleAbiVersionFunction>(m_library.resolve(kModuleAbiVersionSymbol));
    auto main = reinterpret_cast<ModuleMainFunction>(m_library.resolve(kModuleMainSymbol));
    if (!version || !main) {
        m_error = QStringLiteral("the UI module %1 has no entry point %2")
                      .arg(QDir::toNativeSeparators(path),
                           QLatin1String(!version ? kModuleAbiVersionSymbol : kModuleMainSymbol));
        return false;
    }
    const int moduleVersion = version();
    if (moduleVersion != kModuleAbiVersion) {
        m_error = QStringLiteral("the UI module %1 was built for interface version %2, not %3")
                      .arg(QDir::toNativeSeparators(path))
                      .arg(moduleVersion)
                      .arg(kModuleAbiVersion);
        return false;
    }
    m_main = main;
    return true;
}

bool ViewController::runModule() {
    if (!m_main) {
        m_error = QStringLiteral("the UI module is not loaded");
        return false;
    }
    if (m_ran) {
        m_error = QStringLiteral("the UI module has already been started");
        return false;
    }
    m_ran = true;
    const int code = m_main(this);
    if (code != 0) {
        m_error = QStringLiteral("the UI module %1 failed to start (code %2)")
                      .arg(QDir::toNativeSeparators(m_project.modulePath))
                      .arg(code);
        return false;
    }
    return true;
}

void ViewController::addNextFrameCallback(std::function<void()> callback) {
    if (!callback)
        return;
    m_frameCallbacks.push_back(std::move(callback));
    armFrameWatch();
}

void ViewController::armFrameWatch() {
    if (m_frameWatch)
        return;
    m_frameWatch = std::make_unique<QObject>();
    QObject* watch = m_frameWatch.get();
    // frameSwapped comes from the render thread; the callbacks run on the main thread.
    QObject::connect(
        m_view.get(), &QQuickWindow::frameSwapped, watch,
        [this, watch] { runFrameCallbacks(watch); }, Qt::QueuedConnection);
    if (m_view->isExposed())
        return;

    // A hidden window draws nothing by itself, so the frame the callbacks wait for is drawn off
    // screen once the module has put content into the view. The drawing waits for the next turn
    // of the event loop, when the new items have settled.
    QQuickItem* content = m_view->contentItem();
    auto scheduleRender = [this, watch] {
        QTimer::singleShot(0, watch, [this, watch] { renderHiddenFrame(watch); });
    };
    if (!content->childItems().isEmpty()) {
        scheduleRender();
        return;
    }
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(content, &QQuickItem::childrenChanged, watch,
                             [content, scheduleRender, once] {
                                 if (content->childItems().isEmpty())
                                     return;
                                 QObject::disconnect(*once);
                                 scheduleRender();
                             });
}

void ViewController::renderHiddenFrame(QObject* watch) {
    // Shown meanwhile: the window draws its own frames and frameSwapped ends the watch.
    if (m_view->isExposed())
        return;
    m_view->create();
    // The image is not needed; drawing the frame is the point. A failed off-screen drawing (no
    // graphics) must not keep the window hidden for ever, so the callbacks run either way.
    (void)m_view->grabWindow();
    runFrameCallbacks(watch);
}

void ViewController::runFrameCallbacks(QObject* watch) {
    // A late signal of a watch that has already ended.
    if (!m_frameWatch || m_frameWatch.get() != watch)
        return;
    // Ends the watch before the callbacks run, so one that asks for another frame starts anew.
    // The watch is inside one of its own connections here, so it goes later.
    m_frameWatch.release()->deleteLater();
    auto callbacks = std::move(m_frameCallbacks);
    m_frameCallbacks.clear();
    for (auto& callback : callbacks)
        callback();
}

}  // namespace viewhost

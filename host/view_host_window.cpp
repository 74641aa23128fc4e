#include "view_host_window.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTimer>
#include <memory>

#include "connectivity_plugin.h"
#include "platform/platform.h"
#include "plugin_channels.h"
#include "simple_plugins.h"
#include "url_opener_plugin.h"
#include "window_manager_plugin.h"

namespace vp = viewhost::plugins;

ViewHostWindow::ViewHostWindow(viewhost::ProjectDescription project,
                               WindowHiding::TrayAvailable trayAvailable)
    : m_project(std::move(project)), m_trayAvailable(std::move(trayAvailable)) {}

ViewHostWindow::~ViewHostWindow() {
    m_hiding.reset();
    m_controller.reset();
}

bool ViewHostWindow::create() {
    m_controller =
        std::make_unique<viewhost::ViewController>(QSize(kStartWidth, kStartHeight), m_project);
    QQuickView& view = m_controller->view();
    view.setTitle(QStringLiteral("Tovren"));
    // No maximise button: the module fixes the window's size.
    view.setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Out of sight until the module places it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        view.setPosition(area.x() + area.width(), area.y() + (area.height() - kStartHeight) / 2);
    }

    if (!m_controller->loadModule()) {
        m_error = m_controller->errorString();
        return false;
    }

    // Before the plugins: the window manager's filter, installed later, sees a close request
    // first and tells the module, then this one decides.
    m_hiding = std::make_unique<WindowHiding>(view, m_trayAvailable);

    // The plugins, in the order the module expects to find them.
    auto& registry = m_controller->pluginRegistry();
    vp::ConnectivityPlugin::registerWith(registry.registrarForPlugin(vp::kConnectivity));
    vp::MessagingCorePlugin::registerWith(registry.registrarForPlugin(vp::kMessagingCore));
    vp::PermissionsPlugin::registerWith(registry.registrarForPlugin(vp::kPermissions));
    vp::ScreenPlugin::registerWith(registry.registrarForPlugin(vp::kScreen));
    vp::UrlOpenerPlugin::registerWith(registry.registrarForPlugin(vp::kUrlOpener));
    vp::WindowManagerPlugin::registerWith(registry.registrarForPlugin(vp::kWindowManager),
                                          [this] { emit destroyRequested(); });

    platform::followTitleBarTheme(view);

    showAfterFirstFrameIfLeftHidden();
    return true;
}

void ViewHostWindow::showAfterFirstFrameIfLeftHidden() {
    // The module shows the window itself once it has placed it, and the window then draws its
    // own first frame. Drawing a frame for a hidden window takes a second, throwaway renderer
    // (100-300 ms before the window's own first frame, and some 10 MB that stay allocated), so
    // the host asks for one only when the module leaves the window hidden a while after putting
    // its content in; it shows the window once a frame has been drawn, whoever asked for it, so
    // the window never appears empty.
    QQuickView& view = m_controller->view();
    const auto show = [this] {
        if (!m_shown && m_controller)
            m_controller->view().showNormal();
    };
    auto frameDrawn = std::make_shared<QMetaObject::Connection>(
        QObject::connect(&view, &QQuickWindow::afterRendering, this, show, Qt::QueuedConnection));
    QObject::connect(&view, &QWindow::visibleChanged, this, [this, frameDrawn](bool visible) {
        if (!visible)
            return;
        m_shown = true;
        QObject::disconnect(*frameDrawn);
    });
    QQuickItem* content = view.contentItem();
    auto once = std::make_shared<QMetaObject::Connection>();
    *once =
        QObject::connect(content, &QQuickItem::childrenChanged, this, [this, content, once, show] {
            if (content->childItems().isEmpty())
                return;
            QObject::disconnect(*once);
            QTimer::singleShot(kModuleShowGraceMs, this, [this, show] {
                if (!m_shown && m_controller)
                    m_controller->addNextFrameCallback(show);
            });
        });
}

bool ViewHostWindow::runModule() {
    if (!m_controller || !m_controller->runModule()) {
        m_error = m_controller ? m_controller->errorString() : QStringLiteral("no window");
        return false;
    }
    return true;
}

QString ViewHostWindow::errorString() const {
    return m_error;
}

QQuickView& ViewHostWindow::window() {
    return m_controller->view();
}

viewhost::BinaryMessenger& ViewHostWindow::messenger() {
    return m_controller->messenger();
}

viewhost::EnginePluginRegistry& ViewHostWindow::plugins() {
    return m_controller->pluginRegistry();
}

#include "view_host_window.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>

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

    // Shown once the module has drawn its first frame, so the window never appears empty.
    m_controller->addNextFrameCallback([this] {
        if (m_controller)
            m_controller->view().showNormal();
    });
    return true;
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

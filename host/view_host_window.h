#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "view_controller.h"
#include "window_hiding.h"

class QQuickView;

// The program's one top-level window with the UI module's view in it. It is created hidden and
// beyond the right edge of the screen; the module gives it its size and place and shows it. The
// host shows it once a frame has been drawn for it while hidden, and asks for that frame when the
// module leaves it hidden a while after putting its content in. What closing and minimising do
// is WindowHiding's business.
class ViewHostWindow final : public QObject {
    Q_OBJECT
public:
    static constexpr int kStartWidth = 1280;
    static constexpr int kStartHeight = 720;
    // How long after the module has put its content in the window may stay hidden before the
    // host shows it itself.
    static constexpr int kModuleShowGraceMs = 1000;

    // `trayAvailable` tells whether a notification area can bring a hidden window back.
    ViewHostWindow(viewhost::ProjectDescription project, WindowHiding::TrayAvailable trayAvailable);
    ~ViewHostWindow() override;

    // Creates the hidden window, loads the UI module and registers the plugins. False when the
    // module cannot be loaded; errorString() says why.
    bool create();
    // Runs the module's entry point: after the bridge channel is set up.
    bool runModule();
    QString errorString() const;

    QQuickView& window();
    // What close and minimise do; there from create() on.
    WindowHiding& hiding() { return *m_hiding; }
    viewhost::BinaryMessenger& messenger();
    viewhost::EnginePluginRegistry& plugins();

signals:
    // The module asked for the window to be destroyed: the program ends.
    void destroyRequested();

private:
    void showAfterFirstFrameIfLeftHidden();

    viewhost::ProjectDescription m_project;
    WindowHiding::TrayAvailable m_trayAvailable;
    std::unique_ptr<viewhost::ViewController> m_controller;
    std::unique_ptr<WindowHiding> m_hiding;
    QString m_error;
    bool m_shown = false;
};

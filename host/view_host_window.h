#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "view_controller.h"

class QQuickView;

// The program's one top-level window with the UI module's view in it. It is created hidden and
// beyond the right edge of the screen, and shows itself when the module has drawn its first
// frame; the module then gives it its size and place. Closing or minimising only hides it.
class ViewHostWindow final : public QObject {
    Q_OBJECT
public:
    static constexpr int kStartWidth = 1280;
    static constexpr int kStartHeight = 720;

    explicit ViewHostWindow(viewhost::ProjectDescription project);
    ~ViewHostWindow() override;

    // Creates the hidden window, loads the UI module and registers the plugins. False when the
    // module cannot be loaded; errorString() says why.
    bool create();
    // Runs the module's entry point: after the bridge channel is set up.
    bool runModule();
    QString errorString() const;

    QQuickView& window();
    viewhost::BinaryMessenger& messenger();
    viewhost::EnginePluginRegistry& plugins();

signals:
    // The module asked for the window to be destroyed: the program ends.
    void destroyRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hideIfMinimized();

    viewhost::ProjectDescription m_project;
    std::unique_ptr<viewhost::ViewController> m_controller;
    QString m_error;
};

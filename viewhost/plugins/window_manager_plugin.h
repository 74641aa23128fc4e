#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWindow>
#include <functional>

#include "method_channel.h"
#include "plugin_registry.h"

namespace viewhost::plugins {

// Qt's own limit for window sizes (its constant is private).
inline constexpr int kMaxWindowSize = (1 << 24) - 1;

// Size, position and behaviour of the top-level window for the UI module, and the window's
// events. The plugin only observes close requests; what a close does is the host's choice.
class WindowManagerPlugin final : public QObject, public Plugin {
public:
    // `destroyWindow` ends the window for good (the host ends the program).
    WindowManagerPlugin(BinaryMessenger& messenger, QWindow& window,
                        std::function<void()> destroyWindow);
    ~WindowManagerPlugin() override;
    static void registerWith(PluginRegistrar& registrar, std::function<void()> destroyWindow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handle(const MethodCall& call, MethodResult& result);
    void applySizeLimits();
    void setSkipTaskbar(bool skip);
    void onStateChanged(Qt::WindowState state);
    void event(const char* name);

    BinaryMessenger& m_messenger;
    QPointer<QWindow> m_window;
    std::function<void()> m_destroyWindow;
    MethodChannel m_channel;

    // Qt has no "resizable" switch: a window that may not be resized has its limits pinned to its
    // size, and the limits asked for are kept for when it may again.
    bool m_resizable = true;
    QSize m_minimumSize{0, 0};
    QSize m_maximumSize{kMaxWindowSize, kMaxWindowSize};
    bool m_skipTaskbar = false;
    Qt::WindowState m_lastState = Qt::WindowNoState;
};

}  // namespace viewhost::plugins

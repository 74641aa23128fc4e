/*
 * Carries window commands from a method channel to a QWindow and reports the window's changes back
 * as events on a second channel. Commands pass a check that the window still exists, then handle()
 * matches the method name, validates the arguments and answers. Events come from Qt signals and an
 * event filter, so a change made by the user is reported in the same way as one made by a command.
 * The size limits asked for are stored apart from those set on the window, and applySizeLimits()
 * brings the two together after a change.
 */
#include "window_manager_plugin.h"

#include <QEvent>
#include <QQuickWindow>
#include <cmath>

#include "plugin_args.h"
#include "plugin_channels.h"

namespace viewhost::plugins {

namespace {

// Rounds to the nearest whole number, halves away from zero: 10.5 gives 11 and -10.5 gives -11.
int toPixels(double value) {
    return static_cast<int>(std::lround(value));
}

// A size argument pair: both present, finite and not negative.
std::optional<QSize> sizeArguments(const MethodCall& call) {
    // The range checks come before the rounding because lround has no defined result for NaN or
    // for values beyond its type. Zero is accepted, and setMaximumSize gives it a meaning of its
    // own.
    const auto width = numberArgument(call, "width");
    const auto height = numberArgument(call, "height");
    if (!width || !height || !std::isfinite(*width) || !std::isfinite(*height) || *width < 0 ||
        *height < 0 || *width > kMaxWindowSize || *height > kMaxWindowSize)
        return std::nullopt;
    return QSize(toPixels(*width), toPixels(*height));
}

}  // namespace

WindowManagerPlugin::WindowManagerPlugin(BinaryMessenger& messenger, QWindow& window,
                                         std::function<void()> destroyWindow)
    : m_messenger(messenger),
      m_window(&window),
      m_destroyWindow(std::move(destroyWindow)),
      m_channel(messenger, kWindowManagerChannel) {
    // The starting state is taken before the signal is connected, so a window that is already
    // minimized reports "restore" on its first change to another state.
    m_lastState = window.windowState();
    window.installEventFilter(this);
    connect(&window, &QWindow::windowStateChanged, this, &WindowManagerPlugin::onStateChanged);
    connect(&window, &QWindow::visibleChanged, this,
            [this](bool visible) { event(visible ? "show" : "hide"); });
    connect(&window, &QWindow::activeChanged, this, [this] {
        if (m_window)
            event(m_window->isActive() ? "focus" : "blur");
    });
    m_channel.setMethodCallHandler(
        [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            // m_window turns null when the window is destroyed, so this check must stay ahead of
            // handle(), which dereferences it without asking again.
            if (!m_window)
                return result->error("no-window", "the window is gone");
            handle(call, *result);
        });
}

// The handler captures `this`, so it is taken off before the members go. The window may have been
// destroyed earlier, in which case there is no filter left to remove.
WindowManagerPlugin::~WindowManagerPlugin() {
    m_channel.setMethodCallHandler(nullptr);
    if (m_window)
        m_window->removeEventFilter(this);
}

void WindowManagerPlugin::registerWith(PluginRegistrar& registrar,
                                       std::function<void()> destroyWindow) {
    registrar.addPlugin(std::make_unique<WindowManagerPlugin>(
        registrar.messenger(), registrar.window(), std::move(destroyWindow)));
}

// Returning false lets the event travel on to the window, so the close is announced before the
// window handles it and is not stopped here.
bool WindowManagerPlugin::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_window && e->type() == QEvent::Close)
        event("close");
    return false;
}

// Only entering or leaving the minimized state is reported. Minimized to maximized sends
// "restore", while normal to maximized sends nothing. The previous state has to be kept because
// the signal carries just the new one.
void WindowManagerPlugin::onStateChanged(Qt::WindowState state) {
    const Qt::WindowState before = m_lastState;
    m_lastState = state;
    if (state == Qt::WindowMinimized && before != Qt::WindowMinimized)
        event("minimize");
    else if (before == Qt::WindowMinimized && state != Qt::WindowMinimized)
        event("restore");
}

void WindowManagerPlugin::event(const char* name) {
    sendEvent(m_messenger, kWindowManagerEventsChannel, name);
}

// Needs a live window. At 640x480 with resizing off, both limits become 640x480 while an asked
// minimum of 300x200 stays in m_minimumSize, and is set on the window once resizing is allowed
// again.
void WindowManagerPlugin::applySizeLimits() {
    if (m_resizable) {
        m_window->setMinimumSize(m_minimumSize);
        m_window->setMaximumSize(m_maximumSize);
    } else {
        m_window->setMinimumSize(m_window->size());
        m_window->setMaximumSize(m_window->size());
    }
}

void WindowManagerPlugin::setSkipTaskbar(bool skip) {
    if (skip == m_skipTaskbar)
        return;
    m_skipTaskbar = skip;
    // Tool windows stay out of the taskbar on Windows and on X11 desktops.
    const Qt::WindowFlags others = m_window->flags() & ~Qt::WindowType_Mask;
    // The window type is a field of several bits, and Qt::Tool contains the bit of Qt::Window.
    // Without clearing the field first, adding Qt::Window to a tool window would leave it a tool
    // window.
    m_window->setFlags(others | (skip ? Qt::Tool : Qt::Window));
}

void WindowManagerPlugin::handle(const MethodCall& call, MethodResult& result) {
    QWindow& w = *m_window;
    const std::string& m = call.method;
    const bool minimized = w.windowState() == Qt::WindowMinimized;

    if (m == "getBounds") {
        // The position is that of the frame but the size is that of the content without it.
        // setPosition and setSize use the same measures, so values read here can be sent back
        // unchanged.
        const QPoint frame = w.framePosition();
        return result.success(EncodableMap{{"x", double(frame.x())},
                                           {"y", double(frame.y())},
                                           {"width", double(w.width())},
                                           {"height", double(w.height())}});
    }
    if (m == "setSize" || m == "setMinimumSize" || m == "setMaximumSize") {
        const auto size = sizeArguments(call);
        if (!size)
            return badArguments(result, "width and height must be numbers from 0");
        // The resize comes before applySizeLimits(), which pins a fixed window to the size it then
        // reads. A maximum with a zero on either side, such as 800x0, lifts the limit on both
        // sides.
        if (m == "setSize")
            w.resize(*size);
        else if (m == "setMinimumSize")
            m_minimumSize = *size;
        else
            m_maximumSize = size->isEmpty() ? QSize(kMaxWindowSize, kMaxWindowSize) : *size;
        applySizeLimits();
        return result.success();
    }
    if (m == "setPosition") {
        const auto x = numberArgument(call, "x");
        const auto y = numberArgument(call, "y");
        // The bound of a million either way keeps the rounded value within an int, and negative
        // positions are allowed.
        if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y) || std::abs(*x) > 1e6 ||
            std::abs(*y) > 1e6)
            return badArguments(result, "x and y must be numbers");
        w.setFramePosition(QPoint(toPixels(*x), toPixels(*y)));
        return result.success();
    }
    if (m == "setResizable") {
        const auto resizable = boolArgument(call, "resizable");
        if (!resizable)
            return badArguments(result, "resizable must be a bool");
        m_resizable = *resizable;
        applySizeLimits();
        return result.success();
    }
    if (m == "setSkipTaskbar") {
        const auto skip = boolArgument(call, "skip");
        if (!skip)
            return badArguments(result, "skip must be a bool");
        setSkipTaskbar(*skip);
        return result.success();
    }
    if (m == "setTitle") {
        const auto title = stringArgument(call, "title");
        if (!title)
            return badArguments(result, "title must be a text");
        w.setTitle(QString::fromStdString(*title));
        return result.success();
    }
    if (m == "setFullScreen") {
        const auto full = boolArgument(call, "fullScreen");
        if (!full)
            return badArguments(result, "fullScreen must be a bool");
        // Leaving full screen acts only on a full-screen window: showNormal() on a maximized one
        // would undo the maximizing. "unmaximize" is guarded in the same way.
        if (*full)
            w.showFullScreen();
        else if (w.windowState() == Qt::WindowFullScreen)
            w.showNormal();
        return result.success();
    }
    if (m == "show") {
        if (minimized)
            w.showNormal();
        else
            w.show();
        w.raise();
        return result.success();
    }
    if (m == "hide") {
        w.hide();
        return result.success();
    }
    if (m == "focus") {
        w.raise();
        w.requestActivate();
        return result.success();
    }
    if (m == "minimize") {
        w.showMinimized();
        return result.success();
    }
    if (m == "restore") {
        w.showNormal();
        return result.success();
    }
    if (m == "maximize") {
        w.showMaximized();
        return result.success();
    }
    if (m == "unmaximize") {
        if (w.windowState() == Qt::WindowMaximized)
            w.showNormal();
        return result.success();
    }
    if (m == "close") {
        w.close();
        return result.success();
    }
    if (m == "destroy") {
        // The answer goes out first because the callback may end the window, and neither `w` nor
        // `result` is touched after it.
        result.success();
        if (m_destroyWindow)
            m_destroyWindow();
        return;
    }
    if (m == "isVisible")
        return result.success(w.isVisible());
    if (m == "isFocused")
        return result.success(w.isActive());
    if (m == "isMinimized")
        return result.success(minimized);
    if (m == "isMaximized")
        return result.success(w.windowState() == Qt::WindowMaximized);
    if (m == "isFullScreen")
        return result.success(w.windowState() == Qt::WindowFullScreen);
    if (m == "isResizable")
        return result.success(m_resizable);
    if (m == "isSkipTaskbar")
        return result.success(m_skipTaskbar);
    result.notImplemented();
}

}  // namespace viewhost::plugins

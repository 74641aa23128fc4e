#pragma once

// The root view over an AppFixture's services in a real window, driven as a user would: items are
// found by objectName, clicked where they finally stand, typed into and photographed. The rig
// loads the module's root view (or a scene of the test's own) with the program's fonts and the
// services registered for its engine.

#include <QByteArray>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <memory>

struct AppFixture;
class QQuickItem;
class QQuickView;

class ViewRig {
public:
    explicit ViewRig(AppFixture& app);
    ~ViewRig();

    // Registers the services and screens for a new 360 x 600 window, loads the root view and
    // shows it. False (with `error()`) when the view does not load or show.
    bool load();
    // A window of `size` over `qml` instead of the root view (a scene that imports the modules).
    bool loadScene(const QByteArray& qml, QSize size);
    QString error() const { return m_error; }

    QQuickView& view() { return *m_view; }
    // The item named `name` anywhere in the window, found as the inspector finds it: along the
    // visual tree (which also holds what views and repeaters make), a visible one first.
    QQuickItem* item(const QString& name) const;
    // The item named `name` inside the current screen (the stack may still hold a leaving one).
    QQuickItem* onScreen(const QString& name) const;

    // Opens `screen` as the only one and waits until it has slid in.
    bool open(const QString& screen, const QVariantMap& arguments = {});
    // Scrolls `target` into view as the inspector does, waits until no screen is sliding and it
    // stands still, then clicks it at `at` (its centre by default). False when there is no such
    // item or it never settles.
    [[nodiscard]] bool click(QQuickItem* target, QPointF at = {-1, -1});
    // Types ASCII text into the focused item, one key at a time.
    void type(const QString& text);
    // Saves the window as `name`.png in $TOVREN_SCREENS_DIR when that is set (after `settleMs`
    // for fades and slides); for pictures with shadows run under Xvfb, not offscreen.
    void picture(const QString& name, int settleMs = 400);

private:
    void prepare(QSize size);
    bool show();
    bool settled(QQuickItem* target);

    AppFixture& m_app;
    std::unique_ptr<QQuickView> m_view;
    QString m_error;
};

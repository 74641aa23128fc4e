#pragma once

#include <QObject>

// The modal "Loading" overlay shown while a request runs. Nested shows stack: the overlay goes
// when every show has been matched by a hide.
class BusyOverlay : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)

public:
    using QObject::QObject;

    bool isVisible() const { return m_count > 0; }
    void show();
    void hide();

signals:
    void visibleChanged();

private:
    int m_count = 0;
};

// Shows the overlay for the lifetime of a scope (a coroutine's body included).
class BusyScope {
public:
    explicit BusyScope(BusyOverlay& overlay) : m_overlay(&overlay) { m_overlay->show(); }
    ~BusyScope() { release(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    // Hides the overlay early (before a dialog is shown, for example).
    void release() {
        if (m_overlay)
            m_overlay->hide();
        m_overlay = nullptr;
    }

private:
    BusyOverlay* m_overlay;
};

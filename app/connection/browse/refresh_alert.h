#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

#include "shell/ui/app_services.h"

// The "MainError" card that a failed forced refresh shows on the server list and the log viewer:
// it slides up over 700 ms, closes by its button or a tap outside, and closes by itself 3 seconds
// after it opened when it is still up.
class RefreshAlert : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    explicit RefreshAlert(AppServices services, QObject* parent = nullptr);

    bool isOpen() const { return m_open; }
    void show();

signals:
    void openChanged();

private:
    QCoro::Task<void> closeLater(int generation);
    void setOpen(bool open);

    AppServices m_services;
    bool m_open = false;
    int m_generation = 0;
    QMetaObject::Connection m_closed;
};

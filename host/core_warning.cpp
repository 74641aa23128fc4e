#include "core_warning.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

void showCoreWarning(const std::string& message, const std::string& caption) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    auto show = [message, caption] {
        QMessageBox::warning(nullptr, QString::fromStdString(caption),
                             QString::fromStdString(message));
    };
    // A blocking call from the GUI thread to itself would wait for itself for ever.
    const bool onGuiThread = QThread::currentThread() == app->thread();
    QMetaObject::invokeMethod(app, show,
                              onGuiThread ? Qt::QueuedConnection : Qt::BlockingQueuedConnection);
}

#pragma once

#include <QCoroTask>
#include <QDebug>
#include <exception>

// Runs a task nobody awaits. QCoro drops an exception of such a task silently; this reports it.
inline void fireAndForget(QCoro::Task<void> task, const char* what) {
    [](QCoro::Task<void> inner, const char* label) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (const std::exception& e) {
            qWarning() << label << "failed:" << e.what();
        } catch (...) {
            qWarning() << label << "failed";
        }
    }(std::move(task), what);
}

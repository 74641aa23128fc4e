#pragma once

#include "run_task.h"

// The name the request-frame and selection tests use: waits for a task, rethrowing its exception
// (QCoro::waitFor never returns when the task throws), and fails after a generous time.
namespace testing_support {

template <typename T>
T waitFor(QCoro::Task<T> task) {
    return runTask(std::move(task), 60000);
}

inline void waitFor(QCoro::Task<void> task) {
    runTask(std::move(task), 60000);
}

}  // namespace testing_support

#pragma once

#include <QCoroTask>
#include <exception>
#include <optional>
#include <utility>

// QCoro::waitFor never returns when the awaited task throws (the event loop it runs is never
// told to quit), so tests wait through this: it catches inside the coroutine and rethrows after.
namespace testing_support {

// A task's result cannot be a bare exception_ptr (QCoro keeps its own in a variant).
struct Caught {
    std::exception_ptr error;
};

template <typename T>
T waitFor(QCoro::Task<T> task) {
    struct Result {
        std::optional<T> value;
        Caught caught;
    };
    auto guarded = [](QCoro::Task<T> inner) -> QCoro::Task<Result> {
        try {
            // Awaited into a local first: g++ 12 mishandles co_await inside a braced initializer.
            T value = co_await std::move(inner);
            co_return Result{std::move(value), {}};
        } catch (...) {
            co_return Result{std::nullopt, {std::current_exception()}};
        }
    };
    Result result = QCoro::waitFor(guarded(std::move(task)));
    if (result.caught.error)
        std::rethrow_exception(result.caught.error);
    return std::move(*result.value);
}

inline void waitFor(QCoro::Task<void> task) {
    auto guarded = [](QCoro::Task<void> inner) -> QCoro::Task<Caught> {
        try {
            co_await std::move(inner);
            co_return Caught{};
        } catch (...) {
            co_return Caught{std::current_exception()};
        }
    };
    if (auto caught = QCoro::waitFor(guarded(std::move(task))); caught.error)
        std::rethrow_exception(caught.error);
}

}  // namespace testing_support

#pragma once

#include "SerialQueue.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrentRun>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace orvix {

// The outcome of blocking work done on the thread pool: its value or the
// exception it threw (QtConcurrent itself passes on only QException).
template <class T>
struct BackgroundOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

// Starts blocking work on a thread pool, the global one unless another is given (a pool of one thread runs
// its work in the order it was started).
template <class T>
QFuture<BackgroundOutcome<T>> startInBackground(
    std::function<T()> work, QThreadPool* pool = QThreadPool::globalInstance())
{
    return QtConcurrent::run(pool, [work = std::move(work)] {
        BackgroundOutcome<T> outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

// Awaits blocking work on the thread pool and returns its value or rethrows
// its exception on the awaiting thread.
template <class T>
QCoro::Task<T> awaitInBackground(QFuture<BackgroundOutcome<T>> running)
{
    BackgroundOutcome<T> outcome = co_await running;
    co_return outcome.take();
}

template <class T>
QCoro::Task<T> runInBackground(std::function<T()> work, QThreadPool* pool = QThreadPool::globalInstance())
{
    return awaitInBackground(startInBackground(std::move(work), pool));
}

// Runs blocking work on a serial queue, after what was queued there before, and returns its value or
// rethrows its exception on the awaiting thread. Services that are serial executors run each call so.
template <class T>
QCoro::Task<T> runOnQueue(SerialQueue& queue, std::function<T()> work)
{
    auto promise = std::make_shared<QPromise<BackgroundOutcome<T>>>();
    QFuture<BackgroundOutcome<T>> future = promise->future();
    promise->start();
    queue.async([promise, work = std::move(work)] {
        BackgroundOutcome<T> outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    return awaitInBackground(std::move(future));
}

// A coroutine whose object went away while it waited on background work goes no further: it awaits this
// (`co_await abandonedWork;`), which never resumes it, so neither it nor the coroutines awaiting it touch what is
// gone. Its frame is left behind: such an object is destroyed only as the application ends or starts again. The
// coroutine tells by a weak copy of the object's `LifetimeToken`, taken before the wait.
struct AbandonedWork {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept { }
    void await_resume() const noexcept { }
};
inline constexpr AbandonedWork abandonedWork{};

// The token an object holds so that its coroutines can tell, after a background wait, whether it is still there.
using LifetimeToken = std::shared_ptr<const bool>;
inline LifetimeToken makeLifetimeToken()
{
    return std::make_shared<const bool>(true);
}

} // namespace orvix

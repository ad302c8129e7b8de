#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>

#include <chrono>
#include <optional>

namespace orvix {

// The future's result once it is ready, or nothing when `limit` passes first (or it ends without a result).
// The awaiting thread's event loop keeps turning meanwhile; work behind a future that is given up on runs on
// to its end where it runs, and its result is dropped.
template <typename T>
QCoro::Task<std::optional<T>> awaitFutureWithin(QFuture<T> future, std::chrono::milliseconds limit)
{
    if (!future.isFinished()) {
        QFutureWatcher<T> watcher;
        // A future already finished is announced through the event loop, so the wait below sees it.
        watcher.setFuture(future);
        auto finished = qCoro(&watcher, &QFutureWatcherBase::finished, limit);
        co_await std::move(finished);
    }
    if (!future.isFinished() || future.resultCount() == 0)
        co_return std::nullopt;
    co_return future.result();
}

} // namespace orvix

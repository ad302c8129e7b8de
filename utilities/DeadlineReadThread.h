#pragma once

#include "FutureWithin.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

// A thread of its own for reads that wait on another program, one read after the other. The caller awaits
// each within its deadline and goes on without an answer past it; a read still queued when its deadline has
// passed is never started, since asking a program that may hang again helps no one. A read stuck in another
// program delays only the reads queued behind it. The destructor waits for the read running, so each read
// must end by a bound of its own (the accessibility layer's time-out per call, a sound server's).
class DeadlineReadThread {
public:
    DeadlineReadThread() { m_thread.setMaxThreadCount(1); }
    ~DeadlineReadThread() { m_thread.waitForDone(); }
    DeadlineReadThread(const DeadlineReadThread&) = delete;
    DeadlineReadThread& operator=(const DeadlineReadThread&) = delete;

    // The read's answer, on the thread that awaits it; nothing when the deadline passed first.
    template <typename T>
    QCoro::Task<std::optional<T>> read(std::function<T()> work, QDeadlineTimer deadline)
    {
        QFuture<T> future = start<T>(std::move(work), deadline);
        QCoro::Task<std::optional<T>> answer
            = awaitFutureWithin(future, std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
        std::optional<T> value = co_await std::move(answer);
        // The wait's timer may fire a little before the deadline: the caller's giving up is what counts.
        if (!value)
            future.cancel();
        co_return value;
    }

    // The read as a future, which finishes without a result when the read was never started (its deadline
    // passed, or the future was cancelled, before its turn).
    template <typename T>
    QFuture<T> start(std::function<T()> work, QDeadlineTimer deadline)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        m_thread.start([promise, work = std::move(work), deadline] {
            if (!deadline.hasExpired() && !promise->isCanceled())
                promise->addResult(work());
            promise->finish();
        });
        return future;
    }

private:
    QThreadPool m_thread;
};

} // namespace orvix

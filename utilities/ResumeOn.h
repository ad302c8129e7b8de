#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace orvix {

// Awaiting it moves the rest of a coroutine onto the thread of a context object, through that thread's event
// loop; on that thread already, it goes on at once. Actors on a thread of their own use it to take a call in
// and to hand the result back on the caller's thread.
class ResumeOn {
public:
    explicit ResumeOn(QObject* context) : m_context(context) { }

    // The current thread's event dispatcher, which lives on it: a context that brings a coroutine back here.
    static ResumeOn currentThread()
    {
        QObject* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
        return ResumeOn(dispatcher ? dispatcher : QCoreApplication::instance());
    }

    bool await_ready() const noexcept { return !m_context || m_context->thread() == QThread::currentThread(); }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            m_context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept { }

private:
    QObject* m_context;
};

// Runs `body` on the thread of `there`, then goes on on the thread of `back`, with its value or its error.
template <class T>
QCoro::Task<T> runOnThreadOf(ResumeOn there, ResumeOn back, std::function<QCoro::Task<T>()> body)
{
    co_await there;
    std::exception_ptr failure;
    std::optional<T> result;
    try {
        QCoro::Task<T> running = body();
        result.emplace(co_await std::move(running));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await back;
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

// Runs `body` on the thread of `there` and goes on on the calling thread, with its value (if any) or its error:
// how an actor on a thread of its own takes a call in.
template <class T>
QCoro::Task<T> callOnThreadOf(ResumeOn there, std::function<QCoro::Task<T>()> body)
{
    if constexpr (std::is_void_v<T>) {
        QCoro::Task<bool> running
            = runOnThreadOf<bool>(there, ResumeOn::currentThread(), [body = std::move(body)]() -> QCoro::Task<bool> {
                  QCoro::Task<void> inner = body();
                  co_await std::move(inner);
                  co_return true;
              });
        co_await std::move(running);
    } else {
        QCoro::Task<T> running = runOnThreadOf<T>(there, ResumeOn::currentThread(), std::move(body));
        co_return co_await std::move(running);
    }
}

} // namespace orvix

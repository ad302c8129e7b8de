#pragma once

#include "Cancellation.h"

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QThread>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvix {

// An asynchronous sequence that a producer feeds from any thread and one consumer reads on its own
// thread. A producer never waits for the consumer: the buffer is unbounded, or bounded and then drops
// (the offered value when it keeps the oldest, the oldest buffered one when it keeps the newest).
//
//     auto [stream, continuation] = AsyncStream<int>::makeStream();
//     continuation.yield(1);                       // any thread
//     continuation.finish();                       // or finish(std::make_exception_ptr(error))
//     std::optional<int> value = co_await stream.next();   // empty at the end; an error is rethrown
//
// The consumer awaits next() (or iterates std::move(stream).values()) on a thread with a Qt event loop;
// a value that arrives while it waits resumes it there. The sequence ends exactly once: by the producer's
// finish() (with or without an error) or by the consumer, which cancels it or drops the stream. The
// producer's termination handler then runs once, on the thread that ended it, and a consumer's end also
// cancels the continuation's token, so that the producer can abort its request. After the end, yields
// and finishes are ignored.
template <class T>
class AsyncStream {
public:
    enum class Termination { finished, cancelled };
    // What became of a yielded value: buffered, lost to a full bounded buffer (the offered value or the
    // oldest one, by policy), or refused because the sequence has ended.
    enum class YieldResult { enqueued, dropped, terminated };

    struct BufferingPolicy {
        enum class Kind { unbounded, bufferingOldest, bufferingNewest };
        Kind kind = Kind::unbounded;
        qsizetype limit = 0;

        static BufferingPolicy unbounded() { return {}; }
        static BufferingPolicy bufferingOldest(qsizetype limit) { return {Kind::bufferingOldest, limit}; }
        static BufferingPolicy bufferingNewest(qsizetype limit) { return {Kind::bufferingNewest, limit}; }
    };

private:
    struct State {
        QMutex lock;
        std::deque<T> buffer;
        BufferingPolicy policy;
        // Values the consumer has taken out of the buffer in one go and not read yet; only the consumer
        // touches it, so a busy stream costs one lock per batch rather than per value.
        std::deque<T> taken;
        bool ended = false; // no more values will come
        std::exception_ptr error;
        std::optional<Termination> termination;
        std::function<void(Termination)> onTermination;
        CancellationToken token;
        // The consumer suspended in next(), if any, and whether its wake-up is already posted.
        std::coroutine_handle<> waiter;
        QThread* waiterThread = nullptr;
        quint64 waiterId = 0;
        quint64 nextWaiterId = 1;
        bool wakePosted = false;
    };

public:
    // The producer's side. Copies share the stream; every member may be used from any thread.
    class Continuation {
    public:
        YieldResult yield(T value) const
        {
            QMutexLocker locker(&m_state->lock);
            if (m_state->ended)
                return YieldResult::terminated;
            YieldResult result = YieldResult::enqueued;
            const BufferingPolicy& policy = m_state->policy;
            if (policy.kind != BufferingPolicy::Kind::unbounded && qsizetype(m_state->buffer.size()) >= policy.limit) {
                result = YieldResult::dropped;
                // A limit of 0 keeps nothing under either policy.
                if (policy.kind == BufferingPolicy::Kind::bufferingOldest || policy.limit <= 0)
                    return result;
                m_state->buffer.pop_front();
            }
            m_state->buffer.push_back(std::move(value));
            wakeConsumer(m_state, locker);
            return result;
        }
        void finish() const { end(m_state, Termination::finished, nullptr); }
        void finish(std::exception_ptr error) const { end(m_state, Termination::finished, std::move(error)); }

        // Runs once when the sequence ends, at once when it already has.
        void onTermination(std::function<void(Termination)> handler) const
        {
            std::optional<Termination> ended;
            {
                QMutexLocker locker(&m_state->lock);
                ended = m_state->termination;
                if (!ended)
                    m_state->onTermination = std::move(handler);
            }
            if (ended && handler)
                handler(*ended);
        }
        // Cancelled when the consumer cancels or drops the stream.
        CancellationToken token() const { return m_state->token; }

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        std::shared_ptr<State> m_state;
    };

    static std::pair<AsyncStream, Continuation> makeStream(BufferingPolicy policy = BufferingPolicy::unbounded())
    {
        auto state = std::make_shared<State>();
        state->policy = policy;
        return {AsyncStream(state), Continuation(state)};
    }

    AsyncStream(AsyncStream&& other) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { cancel(); }

    // The next value; empty once the sequence has ended. A producer's error is thrown once, after the
    // values yielded before it. One consumer awaits at a time.
    QCoro::Task<std::optional<T>> next() { return nextOf(m_state); }

    // The values in order, until the end; a producer's error is thrown from the iteration. The generator
    // owns the stream: dropping it cancels the sequence.
    QCoro::AsyncGenerator<T> values() && { return valuesOf(std::move(*this)); }

    // Ends the sequence from the consumer's side: buffered values are dropped, a waiting next() returns
    // empty, the producer's token is cancelled and its termination handler runs. Nothing once it has ended.
    void cancel()
    {
        // What the consumer took out but has not read goes too, unless the producer ended the sequence.
        if (m_state && end(m_state, Termination::cancelled, nullptr))
            m_state->taken.clear();
    }

    // On the consumer's thread, between its reads: once the producer has finished the sequence without an error,
    // every value still to be read, in order, at once (next() then gives the end), so that a consumer told of the
    // end need not wait for its wake-up at the event loop's next turn. None while the sequence goes on or when it
    // ended otherwise: next() reports those as before.
    std::optional<std::deque<T>> takeRestIfFinished()
    {
        if (!m_state)
            return std::nullopt;
        QMutexLocker locker(&m_state->lock);
        if (!m_state->ended || m_state->error || m_state->termination != Termination::finished)
            return std::nullopt;
        std::deque<T> rest = std::exchange(m_state->taken, {});
        for (T& value : m_state->buffer)
            rest.push_back(std::move(value));
        m_state->buffer.clear();
        return rest;
    }

private:
    explicit AsyncStream(std::shared_ptr<State> state) : m_state(std::move(state)) { }

    // Resumes the waiting consumer on its own thread. Called with the lock held; posts at most one wake-up
    // per wait.
    static void wakeConsumer(const std::shared_ptr<State>& state, QMutexLocker<QMutex>&)
    {
        if (state->waiterId == 0 || state->wakePosted)
            return;
        state->wakePosted = true;
        const quint64 id = state->waiterId;
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(state->waiterThread);
        // A consumer waits on a thread with an event loop; without one, it can only be resumed on the main thread.
        QObject* target = dispatcher ? static_cast<QObject*>(dispatcher) : QCoreApplication::instance();
        QMetaObject::invokeMethod(
            target,
            [state, id] {
                std::coroutine_handle<> waiter;
                {
                    QMutexLocker locker(&state->lock);
                    state->wakePosted = false;
                    // Only the wait this was posted for: a later one gets its own wake-up.
                    if (state->waiterId != id)
                        return;
                    waiter = std::exchange(state->waiter, {});
                    state->waiterId = 0;
                }
                waiter.resume();
            },
            Qt::QueuedConnection);
    }

    // False when the sequence had already ended.
    static bool end(const std::shared_ptr<State>& state, Termination reason, std::exception_ptr error)
    {
        std::function<void(Termination)> handler;
        {
            QMutexLocker locker(&state->lock);
            if (state->ended)
                return false;
            state->ended = true;
            state->termination = reason;
            state->error = std::move(error);
            if (reason == Termination::cancelled)
                state->buffer.clear();
            handler = std::exchange(state->onTermination, {});
            wakeConsumer(state, locker);
        }
        // Outside the lock: both may call back into the stream.
        if (reason == Termination::cancelled)
            state->token.cancel();
        if (handler)
            handler(reason);
        return true;
    }

    // Suspends the consumer until a value, the end or an error is there. Copyable: GCC 12 copies an
    // awaited lvalue. A suspended wait is never abandoned (a dropped task leaves its coroutine to finish),
    // so it needs no unregistering.
    class Arrival {
    public:
        explicit Arrival(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        bool await_ready() const
        {
            if (!m_state->taken.empty())
                return true;
            QMutexLocker locker(&m_state->lock);
            return ready(*m_state);
        }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            QMutexLocker locker(&m_state->lock);
            if (ready(*m_state))
                return false;
            m_state->waiter = handle;
            m_state->waiterThread = QThread::currentThread();
            m_state->waiterId = m_state->nextWaiterId++;
            return true;
        }
        void await_resume() const { }

    private:
        static bool ready(const State& state) { return !state.buffer.empty() || state.ended; }
        std::shared_ptr<State> m_state;
    };

    static std::optional<T> take(State& state)
    {
        if (state.taken.empty()) {
            QMutexLocker locker(&state.lock);
            state.taken.swap(state.buffer);
            if (state.taken.empty()) {
                if (std::exception_ptr error = std::exchange(state.error, nullptr))
                    std::rethrow_exception(error);
                return std::nullopt;
            }
        }
        T value = std::move(state.taken.front());
        state.taken.pop_front();
        return value;
    }

    static QCoro::Task<std::optional<T>> nextOf(std::shared_ptr<State> state)
    {
        if (!state)
            co_return std::nullopt;
        Arrival arrival(state);
        co_await arrival;
        co_return take(*state);
    }

    static QCoro::AsyncGenerator<T> valuesOf(AsyncStream stream)
    {
        while (true) {
            QCoro::Task<std::optional<T>> pending = stream.next();
            std::optional<T> value = co_await std::move(pending);
            if (!value)
                co_return;
            co_yield std::move(*value);
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace orvix

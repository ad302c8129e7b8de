#pragma once

#include "Error.h"

#include <QList>
#include <QMutex>

#include <atomic>
#include <functional>
#include <memory>

namespace orvix {

// Thrown by work that stops because its task was cancelled.
class CancellationError : public Error {
public:
    QString errorDescription() const override { return QStringLiteral("The operation was cancelled."); }
};

// Shared cancellation flag of one task. Copies share the flag: the owner keeps
// one copy to cancel(), the work checks another. A default token can be
// cancelled too; CancellationToken::none() never is.
//
// Work that waits on something it can abort (a network reply) registers a
// handler with onCancel(): it runs once, on the thread that cancels, or at
// once when the token is already cancelled.
class CancellationToken {
public:
    CancellationToken() : m_state(std::make_shared<State>()) { }

    static CancellationToken none() { return CancellationToken(nullptr); }

    void cancel() const
    {
        if (!m_state)
            return;
        QList<std::function<void()>> handlers;
        {
            QMutexLocker locker(&m_state->lock);
            if (m_state->cancelled.exchange(true))
                return;
            handlers.swap(m_state->handlers);
        }
        // Outside the lock: a handler may cancel other tokens or register again.
        for (const auto& handler : handlers)
            handler();
    }
    bool isCancelled() const { return m_state && m_state->cancelled.load(); }
    // Throws CancellationError once cancelled.
    void checkCancellation() const
    {
        if (isCancelled())
            throw CancellationError();
    }

    // Runs `handler` when the token is cancelled; at once when it already is. A token that can never be
    // cancelled drops it.
    void onCancel(std::function<void()> handler) const
    {
        if (!m_state)
            return;
        {
            QMutexLocker locker(&m_state->lock);
            if (!m_state->cancelled.load()) {
                m_state->handlers.append(std::move(handler));
                return;
            }
        }
        handler();
    }

private:
    struct State {
        std::atomic_bool cancelled = false;
        QMutex lock;
        QList<std::function<void()>> handlers;
    };
    explicit CancellationToken(std::nullptr_t) { }
    std::shared_ptr<State> m_state;
};

} // namespace orvix

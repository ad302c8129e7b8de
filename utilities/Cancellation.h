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
// once when the token is already cancelled. Work that ends without being
// cancelled takes its handler back with removeCancelHandler(), so that a token
// that lives long (a periodic task's) holds only the handlers of work still
// waiting.
class CancellationToken {
public:
    // Names a handler kept by onCancel(); 0 names none.
    using HandlerId = quint64;

    CancellationToken() : m_state(std::make_shared<State>()) { }

    static CancellationToken none() { return CancellationToken(nullptr); }

    void cancel() const
    {
        if (!m_state)
            return;
        QList<Handler> handlers;
        {
            QMutexLocker locker(&m_state->lock);
            if (m_state->cancelled.exchange(true))
                return;
            handlers.swap(m_state->handlers);
        }
        // Outside the lock: a handler may cancel other tokens or register again.
        for (const auto& handler : handlers)
            handler.run();
    }
    bool isCancelled() const { return m_state && m_state->cancelled.load(); }
    // Throws CancellationError once cancelled.
    void checkCancellation() const
    {
        if (isCancelled())
            throw CancellationError();
    }

    // Runs `handler` when the token is cancelled; at once when it already is. A token that can never be
    // cancelled drops it. Returns the id of the kept handler, 0 when none was kept.
    HandlerId onCancel(std::function<void()> handler) const
    {
        if (!m_state)
            return 0;
        {
            QMutexLocker locker(&m_state->lock);
            if (!m_state->cancelled.load()) {
                const HandlerId id = ++m_state->lastHandlerId;
                m_state->handlers.append({id, std::move(handler)});
                return id;
            }
        }
        handler();
        return 0;
    }
    // Forgets a kept handler that is no longer needed; nothing when it ran or was removed already.
    void removeCancelHandler(HandlerId id) const
    {
        if (!m_state || id == 0)
            return;
        QMutexLocker locker(&m_state->lock);
        m_state->handlers.removeIf([id](const Handler& handler) { return handler.id == id; });
    }
    // How many handlers wait for the cancellation.
    int cancelHandlerCount() const
    {
        if (!m_state)
            return 0;
        QMutexLocker locker(&m_state->lock);
        return int(m_state->handlers.size());
    }

private:
    struct Handler {
        HandlerId id;
        std::function<void()> run;
    };
    struct State {
        std::atomic_bool cancelled = false;
        QMutex lock;
        HandlerId lastHandlerId = 0;
        QList<Handler> handlers;
    };
    explicit CancellationToken(std::nullptr_t) { }
    std::shared_ptr<State> m_state;
};

} // namespace orvix

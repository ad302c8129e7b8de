#pragma once

#include "Cancellation.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>

namespace orvix {

// A one-shot event a coroutine on the main thread awaits: fire() resumes it, fire(true) or a cancelled
// token resumes it with CancellationError. The waiter resumes through the event loop, never inside the
// call that fires, so the firing code finishes first. Copies share the event; it fires once.
class WakeUp {
public:
    void fire(bool cancelled = false) const
    {
        if (m_state->done)
            return;
        m_state->done = true;
        m_state->cancelled = cancelled;
        if (const std::coroutine_handle<> handle = std::exchange(m_state->handle, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    bool isDone() const { return m_state->done; }
    // Cancelling the token fires the event as cancelled.
    void cancelWith(const CancellationToken& token) const
    {
        token.onCancel([wake = *this] { wake.fire(true); });
    }

    // Awaiting the event itself.
    bool await_ready() const noexcept { return m_state->done; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { m_state->handle = handle; }
    void await_resume() const
    {
        if (m_state->cancelled)
            throw CancellationError();
    }

private:
    struct State {
        std::coroutine_handle<> handle;
        bool done = false;
        bool cancelled = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace orvix

#pragma once

#include "dictation/DelayScheduler.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace orvix {

// One pending delayed action of a recorder window, kept in a field of its owner. Starting it again drops
// the earlier one; a cancelled action never runs its work, and runs its `onCancelled` (posted, as a
// cancelled wait resumes after the canceller has returned) when it has one. A cancelled action stays
// present until it is cleared or replaced: owners test presence, not whether it was cancelled.
class RecorderDelayedTask {
public:
    void start(DelayScheduler& scheduler, std::chrono::milliseconds delay, QObject* context, std::function<void()> work,
        std::function<void()> onCancelled = {})
    {
        cancel();
        auto state = std::make_shared<State>();
        state->scheduler = &scheduler;
        state->context = context;
        state->onCancelled = std::move(onCancelled);
        m_state = state;
        scheduler.after(delay, context, [state, work = std::move(work)] {
            if (state->cancelled || state->finished)
                return;
            state->finished = true;
            work();
        });
    }
    void cancel()
    {
        if (!m_state || m_state->cancelled || m_state->finished)
            return;
        m_state->cancelled = true;
        if (m_state->onCancelled)
            m_state->scheduler->after(std::chrono::milliseconds(0), m_state->context, m_state->onCancelled);
    }
    void clear() { m_state.reset(); }
    void cancelAndClear()
    {
        cancel();
        clear();
    }
    bool isPresent() const { return m_state != nullptr; }
    bool isPending() const { return m_state && !m_state->cancelled && !m_state->finished; }

private:
    struct State {
        DelayScheduler* scheduler = nullptr;
        QObject* context = nullptr;
        std::function<void()> onCancelled;
        bool cancelled = false;
        bool finished = false;
    };
    std::shared_ptr<State> m_state;
};

inline std::chrono::milliseconds recorderSeconds(double seconds)
{
    return std::chrono::milliseconds(qint64(seconds * 1000.0 + 0.5));
}

} // namespace orvix

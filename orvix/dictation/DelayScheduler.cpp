#include "dictation/DelayScheduler.h"

#include <QTimer>

#include <memory>

namespace orvix {

namespace delay_detail {

// Resumes its coroutine from the scheduler's work, in the same turn: a test that moves time sees the
// coroutine go on before the move returns. The context goes with the coroutine's frame, so a frame
// destroyed while it waits is never resumed.
struct DelayAwaiter {
    DelayScheduler& scheduler;
    std::chrono::milliseconds delay;
    std::shared_ptr<QObject> context = std::make_shared<QObject>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        scheduler.after(delay, context.get(), [handle] { handle.resume(); });
    }
    void await_resume() const noexcept { }
};

} // namespace delay_detail

QCoro::Task<> DelayScheduler::sleep(std::chrono::milliseconds delay)
{
    delay_detail::DelayAwaiter awaiter{*this, delay};
    co_await awaiter;
}

void TimerDelayScheduler::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work)
{
    QTimer::singleShot(delay, context, std::move(work));
}

void ManualDelayScheduler::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work)
{
    m_pending.append({m_now + delay, context, std::move(work)});
}

void ManualDelayScheduler::advance(std::chrono::milliseconds by)
{
    const auto target = m_now + by;
    for (;;) {
        auto next = m_pending.end();
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->due <= target && (next == m_pending.end() || it->due < next->due))
                next = it;
        }
        if (next == m_pending.end())
            break;
        Pending due = std::move(*next);
        m_pending.erase(next);
        m_now = due.due;
        if (due.context)
            due.work();
    }
    m_now = target;
}

} // namespace orvix

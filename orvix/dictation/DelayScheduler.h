#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <coroutine>
#include <functional>

namespace orvix {

// Runs work after a delay on the main thread. The dictation's waits go through it so that tests move
// time by hand instead of sleeping.
class DelayScheduler {
public:
    virtual ~DelayScheduler() = default;
    // Calls `work` once `delay` has passed, unless `context` is gone by then; never before returning.
    virtual void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) = 0;

    // Resumes once `delay` has passed.
    QCoro::Task<> sleep(std::chrono::milliseconds delay);
};

// Qt timers.
class TimerDelayScheduler final : public DelayScheduler {
public:
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override;
};

// Time that moves only when a test moves it.
class ManualDelayScheduler final : public DelayScheduler {
public:
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override;
    // Moves time on, running what falls due in the order it falls due (and what that schedules within).
    void advance(std::chrono::milliseconds by);
    int pendingCount() const { return int(m_pending.size()); }
    std::chrono::milliseconds now() const { return m_now; }

private:
    struct Pending {
        std::chrono::milliseconds due;
        QPointer<QObject> context;
        std::function<void()> work;
    };
    std::chrono::milliseconds m_now{0};
    QList<Pending> m_pending;
};

} // namespace orvix

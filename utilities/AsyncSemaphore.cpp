#include "AsyncSemaphore.h"

#include <QCoroFuture>
#include <QPointer>

#include <algorithm>

namespace orvix {

AsyncSemaphore::~AsyncSemaphore()
{
    // Each waiter resumes from the event loop, after the semaphore is gone, and touches nothing of it.
    std::deque<std::shared_ptr<Waiter>> waiters;
    waiters.swap(m_queue);
    for (const std::shared_ptr<Waiter>& waiter : waiters)
        settle(waiter, false);
}

QCoro::Task<void> AsyncSemaphore::acquire(CancellationToken token)
{
    // A free permit is taken without looking at the token: the caller then holds it and releases it as
    // usual, which keeps the bookkeeping of every caller the same.
    if (m_value > 0 && m_queue.empty()) {
        --m_value;
        co_return;
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->admission.start();
    QFuture<bool> admitted = waiter->admission.future();
    m_queue.push_back(waiter);
    QPointer<AsyncSemaphore> self(this);
    // The token may be cancelled on any thread; the queue is only touched on this one.
    token.onCancel([self, waiter] {
        AsyncSemaphore* semaphore = self.data();
        if (!semaphore)
            return;
        QMetaObject::invokeMethod(
            semaphore,
            [self, waiter] {
                if (self)
                    self->settle(waiter, false);
            },
            Qt::QueuedConnection);
    });
    const bool admittedToRun = co_await admitted;
    if (!admittedToRun)
        throw CancellationError();
}

void AsyncSemaphore::release()
{
    while (!m_queue.empty()) {
        std::shared_ptr<Waiter> next = m_queue.front();
        if (!next->settled) {
            settle(next, true);
            return;
        }
        m_queue.pop_front();
    }
    ++m_value;
}

void AsyncSemaphore::settle(const std::shared_ptr<Waiter>& waiter, bool admitted)
{
    if (waiter->settled)
        return;
    waiter->settled = true;
    m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), waiter), m_queue.end());
    waiter->admission.addResult(admitted);
    waiter->admission.finish();
}

} // namespace orvix

#pragma once

#include "Cancellation.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPromise>

#include <deque>
#include <memory>

namespace orvix {

// A counting semaphore for coroutines on the thread that owns it: acquire() waits without blocking the
// thread, waiters are admitted in the order they came, and a waiter whose token is cancelled leaves the
// queue with CancellationError, holding no permit. A free permit is granted even to a cancelled token.
// Destroying the semaphore sends every waiter away with CancellationError too: none waits for ever.
class AsyncSemaphore : public QObject {
    Q_OBJECT
public:
    explicit AsyncSemaphore(int value, QObject* parent = nullptr) : QObject(parent), m_value(value) { }
    ~AsyncSemaphore() override;

    QCoro::Task<void> acquire(CancellationToken token = CancellationToken::none());
    // Hands the permit to the first waiter, or keeps it.
    void release();

    int availablePermits() const { return m_value; }
    int waiterCount() const { return int(m_queue.size()); }

private:
    struct Waiter {
        QPromise<bool> admission;
        bool settled = false;
    };
    void settle(const std::shared_ptr<Waiter>& waiter, bool admitted);

    int m_value;
    std::deque<std::shared_ptr<Waiter>> m_queue;
};

} // namespace orvix

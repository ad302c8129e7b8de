/*
 * Keeps the first result given and wakes the coroutines waiting for it through a signal.
 */
#include "common/SharedOutcome.h"

#include <qcoro/qcorosignal.h>

namespace orvix {

void SharedOutcome::finish(bool result)
{
    if (m_result)
        return;
    // Set before the signal, because a resumed waiter reads m_result.
    m_result = result;
    emit finished(result);
}

QCoro::Task<bool> SharedOutcome::wait(std::shared_ptr<SharedOutcome> outcome)
{
    if (!outcome->m_result) {
        auto finishing = qCoro(outcome.get(), &SharedOutcome::finished);
        co_await std::move(finishing);
    }
    co_return *outcome->m_result;
}

} // namespace orvix

/*
 * Keeps one replaceable clock behind a mutex; an override restores the clock it displaced, so
 * nested overrides must end in reverse order.
 */
#include "schema/RecordClock.h"

#include <QMutex>

namespace orvix {

namespace {
QMutex& recordClockMutex()
{
    static QMutex mutex;
    return mutex;
}
RecordClock::Clock& recordClockInstalled()
{
    static RecordClock::Clock clock;
    return clock;
}
} // namespace

QDateTime RecordClock::now()
{
    // Copied under the lock but called outside it, because a clock that itself calls now() would
    // deadlock on this non-recursive mutex.
    RecordClock::Clock clock;
    {
        QMutexLocker lock(&recordClockMutex());
        clock = recordClockInstalled();
    }
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

RecordClock::Override::Override(Clock clock)
{
    QMutexLocker lock(&recordClockMutex());
    m_previous = std::exchange(recordClockInstalled(), std::move(clock));
}

RecordClock::Override::~Override()
{
    QMutexLocker lock(&recordClockMutex());
    recordClockInstalled() = std::move(m_previous);
}

} // namespace orvix

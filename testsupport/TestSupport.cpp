/*
 * Waits that keep the calling thread's event loop turning, and report a wait that runs out as
 * false or as a test failure. runUntilDone blocks in a loop that the task's end or the guard's
 * timer quits; waitUntil polls instead, and the waits for posted events, timers and the clock
 * build on it.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>
#include <QTimer>

#include <stdexcept>
#include <string>

namespace orvix::test {

void defaultToTheBuildsCheckout()
{
    // A variable set to an empty string counts as unset; any other value already there wins.
    if (qEnvironmentVariableIsEmpty("ORVIX_SOURCE_DIR"))
        qputenv("ORVIX_SOURCE_DIR", QByteArrayLiteral(ORVIX_CHECKOUT_SOURCE_DIR));
    if (qEnvironmentVariableIsEmpty("ORVIX_BINARY_DIR"))
        qputenv("ORVIX_BINARY_DIR", QByteArrayLiteral(ORVIX_CHECKOUT_BINARY_DIR));
}

TempDir::TempDir()
{
    EXPECT_TRUE(m_dir.isValid()) << "cannot create a temporary directory";
}

namespace detail {

namespace {
std::string hungTaskMessage(const char* file, int line, std::chrono::milliseconds guard)
{
    // The guard is shown in seconds: 120000 ms reads "120 s", 1500 ms "1.5 s".
    return "test::await's task awaited at " + std::string(file) + ":" + std::to_string(line)
        + " had not finished after " + QString::number(double(guard.count()) / 1000).toStdString() + " s";
}
} // namespace

void reportAwaitedTaskHung(const char* file, int line, std::chrono::milliseconds guard)
{
    ADD_FAILURE_AT(file, line) << hungTaskMessage(file, line, guard)
                               << "; it is awaited to its end before the test is left";
}

void leaveAfterHungTask(const char* file, int line, std::chrono::milliseconds guard)
{
    throw std::runtime_error(hungTaskMessage(file, line, guard));
}

bool runUntilDone(QEventLoop& loop, const bool& done, std::optional<std::chrono::milliseconds> guard)
{
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (guard)
        timer.start(*guard);
    // Quit only by the task's end or by the guard's timer.
    while (!done) {
        loop.exec();
        // The timer is single-shot, so once it is inactive the guard has passed. A loop that was
        // quit while the timer still runs is entered again.
        if (guard && !timer.isActive())
            break;
    }
    return done;
}

} // namespace detail

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!predicate()) {
        // Looked at only after the predicate, so a condition that already holds succeeds even with
        // a timeout of zero.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the sleep keeps the wait from
        // spinning.
        QThread::msleep(1);
    }
    return true;
}

bool waitForSignal(QSignalSpy& spy, std::chrono::milliseconds timeout)
{
    // QSignalSpy::wait returns true only for a new emission, so one already recorded would be
    // waited past.
    if (!spy.isEmpty())
        return true;
    return spy.wait(int(timeout.count()));
}

void handlePostedEvents(int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        bool reached = false;
        // Destroyed before `reached`, and its undelivered call with it, so a failed wait leaves
        // nothing that writes to a dead variable.
        QObject marker;
        // Posted events of one thread are handled in the order they were posted.
        QMetaObject::invokeMethod(
            &marker, [&reached] { reached = true; }, Qt::QueuedConnection);
        EXPECT_TRUE(waitUntil([&] { return reached; })) << "the posted events were not handled";
    }
}

void runTimersDueWithin(std::chrono::milliseconds interval)
{
    bool fired = false;
    QObject context; // a timer that outlives a failed wait must not reach `fired`
    QTimer::singleShot(interval, Qt::PreciseTimer, &context, [&fired] { fired = true; });
    EXPECT_TRUE(waitUntil([&] { return fired; }, interval + hangGuard)) << "the timer did not fire";
}

void waitForClockToPass(const QDateTime& instant)
{
    EXPECT_TRUE(waitUntil([&] { return QDateTime::currentDateTimeUtc() > instant; })) << "the clock stands still";
}

} // namespace orvix::test

#include "AsyncSemaphore.h"

#include "AwaitWithin.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace orvix;

namespace {

// Takes a permit for `name` and notes when it was granted or refused.
QCoro::Task<void> semaphoreEntrant(
    AsyncSemaphore& semaphore, QString name, QStringList& log, CancellationToken token = CancellationToken::none())
{
    try {
        QCoro::Task<void> waiting = semaphore.acquire(token);
        co_await std::move(waiting);
        log.append(name);
    } catch (const CancellationError&) {
        log.append(name + QStringLiteral(" cancelled"));
    }
}

} // namespace

TEST(AsyncSemaphoreTest, WaitersAreAdmittedInArrivalOrderAndAReleaseNeverRaisesTheCountWhileTheyWait)
{
    AsyncSemaphore semaphore(1);
    QStringList log;
    QCoro::Task<void> holder = semaphoreEntrant(semaphore, "holder", log);
    QCoro::Task<void> a = semaphoreEntrant(semaphore, "A", log);
    QCoro::Task<void> b = semaphoreEntrant(semaphore, "B", log);
    QCoro::Task<void> c = semaphoreEntrant(semaphore, "C", log);
    test::handlePostedEvents();
    EXPECT_EQ(log, QStringList{"holder"});
    EXPECT_EQ(semaphore.waiterCount(), 3);

    for (const char* next : {"A", "B", "C"}) {
        semaphore.release();
        EXPECT_EQ(semaphore.availablePermits(), 0);
        ASSERT_TRUE(test::waitUntil([&] { return log.last() == next; }));
    }
    EXPECT_EQ(log, (QStringList{"holder", "A", "B", "C"}));
    EXPECT_EQ(semaphore.waiterCount(), 0);
    semaphore.release();
    EXPECT_EQ(semaphore.availablePermits(), 1);
}

TEST(AsyncSemaphoreTest, ACancelledWaiterLeavesTheQueueAndTheNextReleaseGoesToTheOneBehindIt)
{
    AsyncSemaphore semaphore(1);
    QStringList log;
    CancellationToken cancelB;
    QCoro::Task<void> holder = semaphoreEntrant(semaphore, "A", log);
    QCoro::Task<void> b = semaphoreEntrant(semaphore, "B", log, cancelB);
    QCoro::Task<void> c = semaphoreEntrant(semaphore, "C", log);
    cancelB.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("B cancelled"); }));
    EXPECT_EQ(semaphore.waiterCount(), 1);
    EXPECT_EQ(semaphore.availablePermits(), 0);

    semaphore.release();
    ASSERT_TRUE(test::waitUntil([&] { return log.contains("C"); }));
    EXPECT_EQ(log, (QStringList{"A", "B cancelled", "C"}));

    // A wait cancelled after the release already admitted it keeps its permit.
    CancellationToken late;
    QStringList lateLog;
    QCoro::Task<void> d = semaphoreEntrant(semaphore, "D", lateLog, late);
    semaphore.release();
    late.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return !lateLog.isEmpty(); }));
    test::handlePostedEvents();
    EXPECT_EQ(lateLog, QStringList{"D"});
    EXPECT_EQ(semaphore.availablePermits(), 0);
    EXPECT_EQ(semaphore.waiterCount(), 0);
}

TEST(AsyncSemaphoreTest, AFreePermitGoesEvenToACancelledTokenAndExtraReleasesLetMoreIn)
{
    AsyncSemaphore semaphore(1);
    CancellationToken cancelled;
    cancelled.cancel();
    test::awaitWithin(semaphore.acquire(cancelled));
    EXPECT_EQ(semaphore.availablePermits(), 0);

    // Without a free permit, the cancelled token leaves at once.
    EXPECT_THROW(test::awaitWithin(semaphore.acquire(cancelled)), CancellationError);
    EXPECT_EQ(semaphore.waiterCount(), 0);

    semaphore.release();
    semaphore.release();
    semaphore.release();
    EXPECT_EQ(semaphore.availablePermits(), 3);
    for (int i = 0; i < 3; ++i)
        test::awaitWithin(semaphore.acquire());
    EXPECT_EQ(semaphore.availablePermits(), 0);
}

TEST(AsyncSemaphoreTest, DestroyingTheSemaphoreSendsEveryWaiterAwayCancelled)
{
    QStringList log;
    QCoro::Task<void> holder;
    QCoro::Task<void> a;
    QCoro::Task<void> b;
    {
        AsyncSemaphore semaphore(1);
        holder = semaphoreEntrant(semaphore, "holder", log);
        a = semaphoreEntrant(semaphore, "A", log);
        b = semaphoreEntrant(semaphore, "B", log);
        test::handlePostedEvents();
        ASSERT_EQ(semaphore.waiterCount(), 2);
    }
    // Neither waits for a release that can no longer come, and neither is let in as if it had a permit.
    ASSERT_TRUE(test::waitUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (QStringList{"holder", "A cancelled", "B cancelled"}));
}

#include "kernels/KernelThreadPool.h"
#include "whisper/WhisperMath.h"

#include "TestSupport.h"
#include "ThreadPriority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

using namespace orvix::kernels;

namespace {

// Runs `parts` parts on the pool and checks that each ran exactly once before run() returned.
void expectEveryPartOnce(KernelThreadPool& pool, int parts)
{
    std::vector<std::atomic<int>> counts(std::size_t(parts) + 1);
    auto part = [&](int index) { counts[std::size_t(index)].fetch_add(1, std::memory_order_relaxed); };
    pool.run(parts, part);
    for (int index = 0; index <= parts; ++index)
        ASSERT_EQ(counts[std::size_t(index)].load(), index < parts ? 1 : 0) << parts << " parts, part " << index;
}

} // namespace

TEST(KernelThreadPoolTest, RunsEveryPartOnceWhateverTheCountBeforeReturning)
{
    KernelThreadPool pool;
    for (int round = 0; round < 3000; ++round)
        expectEveryPartOnce(pool, 1 + round * 7 % 9);
    EXPECT_EQ(pool.threadCount(), 8);
}

TEST(KernelThreadPoolTest, WakesThreadsThatFellAsleep)
{
    KernelThreadPool pool;
    expectEveryPartOnce(pool, 4);
    // Whatever the machine's speed, the threads are asleep once they are counted so: a post now must wake them.
    ASSERT_TRUE(orvix::test::waitUntil([&] { return pool.sleepingThreadCount() == 3; }));
    for (int round = 0; round < 20; ++round) {
        expectEveryPartOnce(pool, 4);
        ASSERT_TRUE(orvix::test::waitUntil([&] { return pool.sleepingThreadCount() == 3; }));
    }
}

TEST(KernelThreadPoolTest, CallersOnSeveralThreadsAtOnceEachGetTheirPartsRun)
{
    KernelThreadPool pool;
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 4; ++caller)
        callers.emplace_back([&pool, &failures, caller] {
            for (int round = 0; round < 1000; ++round) {
                const int parts = 2 + (round + caller) % 4;
                std::vector<std::atomic<int>> counts(static_cast<std::size_t>(parts));
                auto part = [&](int index) { counts[std::size_t(index)].fetch_add(1); };
                pool.run(parts, part);
                for (const std::atomic<int>& count : counts)
                    if (count.load() != 1)
                        failures.fetch_add(1);
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(failures.load(), 0);
}

namespace {

std::atomic<bool> poolThreadsHeld{false};

void holdPoolThread()
{
    while (poolThreadsHeld.load())
        std::this_thread::yield();
}

// Runs run(part) for `parts` parts on a caller of its own while every pool thread woken for them is held before
// taking one, and checks that the caller ran them all without waiting for a pool thread.
void expectTheCallerRunsEveryPartWhilePoolThreadsAreHeld(
    int parts, const std::function<void(const std::function<void(int)>&)>& run, const char* what)
{
    poolThreadsHeld = true;
    KernelThreadPool::setBeforeTakingPartsForTests(holdPoolThread);
    std::vector<std::thread::id> ranOn(static_cast<std::size_t>(parts));
    std::future<std::thread::id> finished = std::async(std::launch::async, [&] {
        run([&](int index) { ranOn[std::size_t(index)] = std::this_thread::get_id(); });
        return std::this_thread::get_id();
    });
    // A bound for a hang only: the caller needs no other thread.
    const bool returned = finished.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    poolThreadsHeld = false;
    ASSERT_TRUE(returned) << what << " waited for pool threads that were not run";
    KernelThreadPool::setBeforeTakingPartsForTests(nullptr);
    const std::thread::id caller = finished.get();
    for (std::size_t index = 0; index < ranOn.size(); ++index)
        EXPECT_EQ(ranOn[index], caller) << what << ", part " << index;
}

} // namespace

TEST(KernelThreadPoolTest, PartsNoPoolThreadHasTakenAreRunByTheCallerWithoutWaitingForOne)
{
    // A pool thread woken for parts but not run by the system (behind other programs, at background priority)
    // must not hold the product up: its parts are the caller's once the caller's own is done.
    KernelThreadPool pool;
    expectEveryPartOnce(pool, 4);
    expectTheCallerRunsEveryPartWhilePoolThreadsAreHeld(
        4,
        [&](const std::function<void(int)>& part) {
            std::function<void(int)> work = part;
            pool.run(4, work);
        },
        "run()");
    // The threads let go take nothing of the run that ended, and serve the next ones.
    for (int round = 0; round < 200; ++round)
        expectEveryPartOnce(pool, 1 + round % 4);
}

// The encoder's jobs: each thread takes a contiguous share of the parts, then what is left of the others'.
TEST(KernelThreadPoolTest, ParallelForRunsEveryPartOnceAndItsCallerTakesTheShareOfAThreadNotRun)
{
    for (int threads : {2, 3, 8}) {
        for (int parts : {1, 2, 3, 7, 8, 15, 100}) {
            std::vector<std::atomic<int>> counts(static_cast<std::size_t>(parts));
            orvix::whispermath::parallelFor(
                parts, threads, [&](int index) { counts[std::size_t(index)].fetch_add(1); });
            for (int index = 0; index < parts; ++index)
                ASSERT_EQ(counts[std::size_t(index)].load(), 1)
                    << parts << " parts on " << threads << " threads, part " << index;
        }
    }
    expectTheCallerRunsEveryPartWhilePoolThreadsAreHeld(
        9, [](const std::function<void(int)>& part) { orvix::whispermath::parallelFor(9, 3, part); }, "parallelFor");
}

TEST(KernelThreadPoolTest, StopsItsThreadsWhetherSpinningOrAsleep)
{
    for (bool asleep : {false, true}) {
        KernelThreadPool pool;
        expectEveryPartOnce(pool, 3);
        if (asleep) {
            ASSERT_TRUE(orvix::test::waitUntil([&] { return pool.sleepingThreadCount() == 2; }));
        }
    } // the destructor joins them; a thread that missed the stop would hang the test here
}

TEST(KernelThreadPoolTest, TheProcesssPoolRunsPartsAtTheirCallersPriority)
{
    // The language model's background parts must yield the cores as its thread does, and a recognition's parts must
    // not be handed to threads that yield: the process's pool keeps its threads apart by their callers' priority.
    using orvix::ThreadPriority;
    const auto partPriorities = [] {
        std::vector<ThreadPriority> seen(4);
        auto part = [&](int index) { seen[std::size_t(index)] = orvix::currentThreadPriority(); };
        KernelThreadPool::shared().run(4, part);
        return seen;
    };
    const ThreadPriority foreground = orvix::currentThreadPriority();
    // The foreground threads first, as when a recognition ran before the model.
    const std::vector<ThreadPriority> first = partPriorities();
    std::vector<ThreadPriority> background;
    bool lowered = false;
    std::thread([&] {
        lowered = orvix::runCurrentThreadInBackground();
        background = partPriorities();
    }).join();
    ASSERT_TRUE(lowered);
    const std::vector<ThreadPriority> after = partPriorities();
    for (std::size_t part = 0; part < 4; ++part) {
        EXPECT_EQ(first[part], foreground) << "part " << part;
        EXPECT_GE(background[part].niceValue, orvix::backgroundNiceValue) << "part " << part;
        EXPECT_TRUE(background[part].batch) << "part " << part;
        EXPECT_EQ(after[part], foreground) << "part " << part;
    }
}

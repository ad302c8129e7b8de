#include "SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace orvix;

TEST(SerialQueueTest, RunsWorkInOrderOnOneThreadOfItsOwn)
{
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        SerialQueue queue("com.brentavox.orvix.test.order");
        for (int i = 0; i < 100; ++i) {
            queue.async([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
        // A synchronous call waits for what was queued before it.
        EXPECT_EQ(queue.sync([&] { return order.size(); }), 100u);
        EXPECT_FALSE(queue.isCurrent());
        for (int i = 100; i < 200; ++i)
            queue.async([&, i] { order.push_back(i); });
        // Destroying the queue runs what is still queued.
    }
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    for (const std::thread::id& id : threads)
        EXPECT_EQ(id, threads.front());
}

TEST(SerialQueueTest, ASyncCallFromTheQueueRunsInlineAndErrorsReachTheCaller)
{
    SerialQueue queue("com.brentavox.orvix.test.nested");
    // Work bound to the queue calling other work bound to it: no deadlock, and the inner call runs at once.
    const int nested = queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        int inner = 0;
        queue.sync([&] { inner = 41; });
        return inner + 1;
    });
    EXPECT_EQ(nested, 42);

    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("device gone"); }), std::runtime_error);
    // A throwing piece of async work does not stop the queue.
    std::atomic<bool> ranAfter = false;
    queue.async([] { throw std::runtime_error("ignored"); });
    queue.async([&] { ranAfter = true; });
    queue.sync([] {});
    EXPECT_TRUE(ranAfter);
}

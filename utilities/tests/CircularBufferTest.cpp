/*
 * Checks how CircularBuffer takes in and hands back float samples by the counts that write and
 * read return. The single-threaded tests cover no capacity, overfilling, wrapping past the last
 * slot and reset. The last test runs one writer and one reader thread against the same buffer and
 * compares each sample with the value its position calls for.
 */
#include "CircularBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

using orvix::CircularBuffer;

namespace {
std::vector<float> ramp(int count, float from = 0)
{
    std::vector<float> v(count);
    std::iota(v.begin(), v.end(), from);
    return v;
}
} // namespace

TEST(CircularBufferTest, ZeroCapacityStoresNothing)
{
    CircularBuffer buffer(0);
    float sample = 1;
    EXPECT_EQ(buffer.write(&sample, 1), 0);
    EXPECT_EQ(buffer.read(&sample, 1), 0);
}

TEST(CircularBufferTest, OverfullWriteKeepsEarlierSamplesAndDropsTheRest)
{
    CircularBuffer buffer(4);
    auto source = ramp(6, 1);
    EXPECT_EQ(buffer.write(source.data(), 6), 4);
    EXPECT_EQ(buffer.write(source.data(), 1), 0); // full
    std::vector<float> out(6, -1);
    EXPECT_EQ(buffer.read(out.data(), 6), 4);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4, -1, -1}));
    EXPECT_EQ(buffer.read(out.data(), 1), 0);
    EXPECT_EQ(buffer.head(), 4);
}

TEST(CircularBufferTest, WrappedWriteReadsBackContiguousAndCountZeroIsANoOp)
{
    CircularBuffer buffer(5);
    auto first = ramp(3);
    std::vector<float> out(5);
    // Moving three samples in and out first leaves the buffer empty but at slot 3, so the next
    // write has to wrap.
    ASSERT_EQ(buffer.write(first.data(), 3), 3);
    ASSERT_EQ(buffer.read(out.data(), 3), 3);
    auto second = ramp(4, 10); // slots 3, 4, 0, 1
    EXPECT_EQ(buffer.write(second.data(), 4), 4);
    EXPECT_EQ(buffer.write(second.data(), 0), 0);
    EXPECT_EQ(buffer.read(out.data(), 0), 0);
    EXPECT_EQ(buffer.read(out.data(), 4), 4);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), second);
}

TEST(CircularBufferTest, ResetDiscardsOnlyWhatWasWrittenBefore)
{
    CircularBuffer buffer(8);
    auto source = ramp(5);
    buffer.write(source.data(), 5);
    buffer.reset();
    float out[8];
    EXPECT_EQ(buffer.read(out, 8), 0);
    // Starts at source[2], so the values 2 and 3 differ from the discarded 0 and 1 and a stale
    // sample would show.
    buffer.write(source.data() + 2, 2);
    EXPECT_EQ(buffer.read(out, 8), 2);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 3);
}

TEST(CircularBufferTest, ManyCyclesKeepSlotsAtIndexModuloCapacity)
{
    CircularBuffer buffer(7);
    float next = 0, expected = 0;
    float in[5], out[5];
    for (int cycle = 0; cycle < 1000; ++cycle) {
        // Block sizes run 1 to 5 and each cycle empties the buffer, so a write always fits in the
        // seven slots.
        const int n = 1 + cycle % 5;
        for (int i = 0; i < n; ++i)
            in[i] = next++;
        ASSERT_EQ(buffer.write(in, n), n);
        ASSERT_EQ(buffer.read(out, n), n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(out[i], expected++);
    }
    // 1000 cycles of 3 samples on average move 3000, well over 700: tail is a running count, not a
    // slot number.
    EXPECT_GT(buffer.tail(), 7 * 100);
}

// Two threads move millions of samples through a small odd-sized buffer; every
// sample must arrive exactly once and in order.
TEST(CircularBufferTest, ProducerAndConsumerThreadsLoseNothing)
{
    constexpr qint64 total = 4'000'000;
    CircularBuffer buffer(1021);
    std::thread producer([&] {
        float block[257];
        qint64 sent = 0;
        while (sent < total) {
            // Gives 1 to 257 samples, never more than block holds, and trims the last block to end
            // exactly at total.
            const qint64 n = std::min<qint64>(1 + sent % 257, total - sent);
            for (qint64 i = 0; i < n; ++i)
                block[i] = float((sent + i) % 16'777'216);
            qint64 done = 0;
            // A full buffer takes part of a block or none, so the rest is offered again until the
            // consumer has made room.
            while (done < n)
                done += buffer.write(block + done, n - done);
            sent += n;
        }
    });
    qint64 received = 0;
    qint64 errors = 0;
    float block[300];
    while (received < total) {
        // A read may return 0 while the producer is behind; received then stays put and the loop
        // tries again.
        const qint64 n = buffer.read(block, 1 + received % 300);
        for (qint64 i = 0; i < n; ++i) {
            if (block[i] != float((received + i) % 16'777'216))
                ++errors;
        }
        received += n;
    }
    producer.join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(received, total);
    EXPECT_EQ(buffer.read(block, 1), 0);
}

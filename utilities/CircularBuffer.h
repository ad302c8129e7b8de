#pragma once

#include <QtGlobal>

#include <atomic>

namespace orvix {

// Hands audio samples from exactly one producer thread to exactly one consumer
// thread without locks or allocation. Both indices only grow; the slot of index
// i is i modulo capacity, so any capacity works. The producer publishes `tail`
// and the consumer `head`, each with a release store after copying, and each
// reads the other's index with acquire ordering.
class CircularBuffer {
public:
    // A negative capacity, or one too large to allocate, stops the process.
    explicit CircularBuffer(qint64 capacity);
    ~CircularBuffer();
    CircularBuffer(const CircularBuffer&) = delete;
    CircularBuffer& operator=(const CircularBuffer&) = delete;

    // Producer side. Stores at most the free amount of `count` samples (never
    // overwriting unread ones) and returns how many were stored.
    qint64 write(const float* samples, qint64 count);
    // Consumer side. Copies at most `count` unread samples and returns how many.
    qint64 read(float* destination, qint64 count);
    // Consumer side. Discards every unread sample written so far.
    void reset();

    qint64 capacity() const { return m_capacity; }
    qint64 head() const { return m_head.load(std::memory_order_acquire); }
    qint64 tail() const { return m_tail.load(std::memory_order_acquire); }

private:
    float* m_buffer = nullptr;
    const qint64 m_capacity;
    // Each on its own cache line so the two threads do not share one.
    alignas(64) std::atomic<qint64> m_head{0};
    alignas(64) std::atomic<qint64> m_tail{0};
};

} // namespace orvix

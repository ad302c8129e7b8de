#include "CircularBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace orvix {

CircularBuffer::CircularBuffer(qint64 capacity) : m_capacity(capacity)
{
    if (capacity < 0 || quint64(capacity) > std::numeric_limits<size_t>::max() / sizeof(float))
        std::abort(); // a programming error of the owner
    if (capacity > 0) {
        m_buffer = static_cast<float*>(std::calloc(size_t(capacity), sizeof(float)));
        if (!m_buffer)
            std::abort();
    }
}

CircularBuffer::~CircularBuffer()
{
    std::free(m_buffer);
}

qint64 CircularBuffer::write(const float* samples, qint64 count)
{
    const qint64 tail = m_tail.load(std::memory_order_relaxed);
    const qint64 head = m_head.load(std::memory_order_acquire);
    const qint64 n = std::min(m_capacity - (tail - head), count);
    if (n <= 0)
        return 0;
    const qint64 start = tail % m_capacity;
    const qint64 first = std::min(n, m_capacity - start);
    std::memcpy(m_buffer + start, samples, size_t(first) * sizeof(float));
    if (first < n)
        std::memcpy(m_buffer, samples + first, size_t(n - first) * sizeof(float));
    m_tail.store(tail + n, std::memory_order_release);
    return n;
}

qint64 CircularBuffer::read(float* destination, qint64 count)
{
    const qint64 head = m_head.load(std::memory_order_relaxed);
    const qint64 tail = m_tail.load(std::memory_order_acquire);
    const qint64 n = std::min(tail - head, count);
    if (n <= 0)
        return 0;
    const qint64 start = head % m_capacity;
    const qint64 first = std::min(n, m_capacity - start);
    std::memcpy(destination, m_buffer + start, size_t(first) * sizeof(float));
    if (first < n)
        std::memcpy(destination + first, m_buffer, size_t(n - first) * sizeof(float));
    m_head.store(head + n, std::memory_order_release);
    return n;
}

void CircularBuffer::reset()
{
    m_head.store(m_tail.load(std::memory_order_acquire), std::memory_order_release);
}

} // namespace orvix

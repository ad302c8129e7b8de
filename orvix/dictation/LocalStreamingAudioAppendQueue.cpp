/*
 * Holds audio chunks for one streaming session at a time and hands them to the session's service
 * in arrival order, one append after another. Chunks that arrive before the service is marked
 * ready wait in a startup buffer; marking it ready moves them to the append queue, from which a
 * single posted drain feeds the service. State is shared under m_lock, while logging, posting and
 * the appends themselves happen outside it. To finish without losing queued audio, mark the
 * session stopping, wait until it is drained, then end it: ending discards whatever is left.
 */
#include "dictation/LocalStreamingAudioAppendQueue.h"

#include <QMetaObject>

namespace orvix {

// The context belongs to the thread that constructs the queue, so drains start and waiters resume
// on that thread, which needs a running event loop.
LocalStreamingAudioAppendQueue::LocalStreamingAudioAppendQueue() : m_context(std::make_unique<QObject>()) { }

LocalStreamingAudioAppendQueue::~LocalStreamingAudioAppendQueue() = default;

std::shared_ptr<LocalStreamingAudioAppendQueue> LocalStreamingAudioAppendQueue::make()
{
    // Shared ownership is a precondition: starting a drain and waiting for one both call
    // shared_from_this(), which throws without it.
    return std::shared_ptr<LocalStreamingAudioAppendQueue>(new LocalStreamingAudioAppendQueue());
}

void LocalStreamingAudioAppendQueue::resumeAll(std::vector<std::coroutine_handle<>> waiters)
{
    // Resumed from the event loop, never from inside the call that ended the wait: a waiter goes on to stop the
    // service, which must not happen inside a drain step or a caller's lock-free section.
    for (std::coroutine_handle<> waiter : waiters)
        QMetaObject::invokeMethod(
            m_context.get(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

// The caller holds m_lock. Waiters are handed back instead of resumed here, so that the caller can
// post them after unlocking.
std::vector<std::coroutine_handle<>> LocalStreamingAudioAppendQueue::resetLocked()
{
    m_activeSessionID.reset();
    m_activeStreamingService = nullptr;
    m_isReady = false;
    m_isStopping = false;
    m_isDraining = false;
    m_startupBuffer.clear();
    m_appendQueue.clear();
    m_appendQueueReadIndex = 0;
    return std::exchange(m_drainWaiters, {});
}

// Replaces any earlier session, dropping its chunks and releasing its waiters. With a null
// service, later chunks are dropped and markServiceReady returns false.
void LocalStreamingAudioAppendQueue::beginSession(
    const QUuid& sessionID, DictationLocalStreamingServicing* streamingService)
{
    std::vector<std::coroutine_handle<>> waiters;
    {
        std::lock_guard guard(m_lock);
        waiters = resetLocked();
        m_activeSessionID = sessionID;
        m_activeStreamingService = streamingService;
    }
    resumeAll(std::move(waiters));
}

void LocalStreamingAudioAppendQueue::enqueue(
    QByteArray data, int sampleRate, LocalStreamingAudioSource source, const QUuid& sessionID)
{
    bool startDraining = false;
    std::optional<qsizetype> bufferedCount;
    {
        std::lock_guard guard(m_lock);
        if (!matches(sessionID) || !m_activeStreamingService || m_isStopping)
            return;
        LocalStreamingQueuedAudioChunk chunk{std::move(data), sampleRate, source};
        if (m_isReady) {
            m_appendQueue.append(std::move(chunk));
            // The flag is set under the lock before the drain is posted, so a second chunk
            // arriving meanwhile starts no second drain.
            if (!m_isDraining && m_appendQueueReadIndex < m_appendQueue.size()) {
                m_isDraining = true;
                startDraining = true;
            }
        } else {
            m_startupBuffer.append(std::move(chunk));
            const qsizetype count = m_startupBuffer.size();
            if (count == 1 || count % 20 == 0)
                bufferedCount = count;
        }
    }
    if (bufferedCount)
        m_log.debug(QStringLiteral("Buffering local streaming chunk while service initializes (%1 queued)")
                        .arg(*bufferedCount));
    if (startDraining)
        startDrain();
}

bool LocalStreamingAudioAppendQueue::markServiceReady(const QUuid& sessionID)
{
    bool startDraining = false;
    qsizetype moved = 0;
    {
        std::lock_guard guard(m_lock);
        if (!matches(sessionID) || !m_activeStreamingService)
            return false;
        // Set under the same lock that moves the buffer: a chunk arriving concurrently lands
        // behind the buffered ones, never ahead.
        m_isReady = true;
        if (m_startupBuffer.isEmpty())
            return true;
        moved = m_startupBuffer.size();
        m_appendQueue.append(std::exchange(m_startupBuffer, {}));
        if (!m_isDraining && m_appendQueueReadIndex < m_appendQueue.size()) {
            m_isDraining = true;
            startDraining = true;
        }
    }
    m_log.info(QStringLiteral("Flushing %1 buffered local streaming chunks after startup").arg(moved));
    if (startDraining)
        startDrain();
    return true;
}

// Only new chunks are refused from here on; those already held are still delivered.
void LocalStreamingAudioAppendQueue::markStopping(const QUuid& sessionID)
{
    std::lock_guard guard(m_lock);
    if (matches(sessionID))
        m_isStopping = true;
}

bool LocalStreamingAudioAppendQueue::DrainAwaiter::await_suspend(std::coroutine_handle<> handle) const
{
    std::lock_guard guard(queue->m_lock);
    // The flag covers a chunk already taken but still being appended: with one chunk queued, the
    // index is 1 of 1 while its append runs. Chunks in the startup buffer do not count. Returning
    // false continues the caller at once.
    if (queue->matches(sessionID)
        && (queue->m_isDraining || queue->m_appendQueueReadIndex < queue->m_appendQueue.size())) {
        queue->m_drainWaiters.push_back(handle);
        return true;
    }
    return false;
}

QCoro::Task<void> LocalStreamingAudioAppendQueue::waitUntilDrained(QUuid sessionID)
{
    const DrainAwaiter draining{shared_from_this(), sessionID};
    co_await draining;
}

// A late call for a session already replaced leaves the current one untouched.
void LocalStreamingAudioAppendQueue::endSession(const QUuid& sessionID)
{
    std::vector<std::coroutine_handle<>> waiters;
    {
        std::lock_guard guard(m_lock);
        if (!matches(sessionID))
            return;
        waiters = resetLocked();
    }
    resumeAll(std::move(waiters));
}

std::optional<LocalStreamingAudioAppendQueue::Next> LocalStreamingAudioAppendQueue::nextChunk()
{
    std::vector<std::coroutine_handle<>> waiters;
    {
        std::lock_guard guard(m_lock);
        if (m_activeStreamingService && m_activeSessionID && m_isReady) {
            if (m_appendQueueReadIndex < m_appendQueue.size()) {
                const qsizetype taken = m_appendQueueReadIndex;
                Next next{m_activeStreamingService, m_appendQueue.at(taken)};
                ++m_appendQueueReadIndex;
                // Handed-over chunks are dropped in one go once more than half of a long queue is behind the
                // read index, instead of one by one from the front.
                if (taken >= 1024 && m_appendQueue.size() < 2 * m_appendQueueReadIndex) {
                    // With 2000 chunks, the 1025th handover makes 2000 < 2050, so 1025 go and 975
                    // stay.
                    m_appendQueue.remove(0, m_appendQueueReadIndex);
                    m_appendQueueReadIndex = 0;
                }
                return next;
            }
            m_appendQueue.clear();
            m_appendQueueReadIndex = 0;
        }
        // Cleared in the same locked section that found nothing to take, so a later enqueue sees
        // false and starts a new drain.
        m_isDraining = false;
        waiters = std::exchange(m_drainWaiters, {});
    }
    resumeAll(std::move(waiters));
    return std::nullopt;
}

void LocalStreamingAudioAppendQueue::startDrain()
{
    // Posted, so that an enqueue from the audio thread never waits: the drain runs on the queue's own thread.
    std::shared_ptr<LocalStreamingAudioAppendQueue> self = shared_from_this();
    QMetaObject::invokeMethod(
        m_context.get(),
        [self] {
            // The coroutine runs on after its Task is dropped; its own shared pointer keeps the
            // queue alive.
            QCoro::Task<void> draining = drainAppendQueue(self);
            Q_UNUSED(draining);
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> LocalStreamingAudioAppendQueue::drainAppendQueue(
    std::shared_ptr<LocalStreamingAudioAppendQueue> queue)
{
    while (true) {
        std::optional<Next> next = queue->nextChunk();
        if (!next)
            co_return;
        QCoro::Task<void> appending = next->service->appendPCM16AudioChunk(
            std::move(next->chunk.data), next->chunk.sampleRate, next->chunk.source);
        // The next chunk is taken only after this append finishes, which keeps the order.
        co_await std::move(appending);
    }
}

qsizetype LocalStreamingAudioAppendQueue::startupBufferCount() const
{
    std::lock_guard guard(m_lock);
    return m_startupBuffer.size();
}

// Includes chunks already handed over but not yet dropped: a count of 10 with read index 4 leaves
// 6 to send.
qsizetype LocalStreamingAudioAppendQueue::appendQueueCount() const
{
    std::lock_guard guard(m_lock);
    return m_appendQueue.size();
}

qsizetype LocalStreamingAudioAppendQueue::appendQueueReadIndex() const
{
    std::lock_guard guard(m_lock);
    return m_appendQueueReadIndex;
}

bool LocalStreamingAudioAppendQueue::isDraining() const
{
    std::lock_guard guard(m_lock);
    return m_isDraining;
}

} // namespace orvix

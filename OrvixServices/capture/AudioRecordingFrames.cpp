/*
 * Hands each published audio frame to the streams subscribed at that moment and counts the frames
 * that a full buffer lost. The lock guards the subscriber table and the loss count, and it is
 * released before any call into a stream, because a stream's termination handler comes back to
 * take the same lock.
 */
#include "capture/AudioRecordingFrames.h"

#include "logging/AppLogger.h"

#include <QList>

namespace orvix {

namespace {
const Logger& frameHubLog()
{
    static const Logger logger(QStringLiteral("Audio"));
    return logger;
}
} // namespace

QString displayName(AudioRecordingFrameSource source)
{
    switch (source) {
    case AudioRecordingFrameSource::microphone:
        return QStringLiteral("microphone");
    case AudioRecordingFrameSource::system:
        return QStringLiteral("system");
    case AudioRecordingFrameSource::mixed:
        return QStringLiteral("mixed");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

AudioRecordingFrameStream AudioRecordingFrameStreamHub::makeStream(AudioRecordingFrameStream::BufferingPolicy policy)
{
    auto [stream, continuation] = AudioRecordingFrameStream::makeStream(policy);
    registerContinuation(continuation, QUuid::createUuid());
    // A structured binding is not moved on return by itself, so the move is spelled out.
    return std::move(stream);
}

void AudioRecordingFrameStreamHub::registerContinuation(
    const AudioRecordingFrameStream::Continuation& continuation, const QUuid& id)
{
    {
        // The inner scope releases the lock before the handler is set below: the handler may run
        // at once and locks the same non-recursive mutex.
        QMutexLocker locker(&m_lock);
        m_continuations.insert(id, continuation);
    }
    // Runs at once when the stream has already ended, which removes the entry just made.
    continuation.onTermination(
        [hub = shared_from_this(), id](AudioRecordingFrameStream::Termination) { hub->removeContinuation(id); });
}

void AudioRecordingFrameStreamHub::removeContinuation(const QUuid& id)
{
    QMutexLocker locker(&m_lock);
    m_continuations.remove(id);
}

void AudioRecordingFrameStreamHub::publish(const AudioRecordingFrame& frame)
{
    QList<AudioRecordingFrameStream::Continuation> subscribers;
    {
        QMutexLocker locker(&m_lock);
        // A copy lets frames be offered without the lock, which counting a lost frame takes again.
        subscribers = m_continuations.values();
    }
    for (const AudioRecordingFrameStream::Continuation& continuation : subscribers) {
        if (continuation.yield(frame) == AudioRecordingFrameStream::YieldResult::dropped)
            recordDroppedFrame(frame.source);
    }
}

void AudioRecordingFrameStreamHub::recordDroppedFrame(AudioRecordingFrameSource source)
{
    qint64 dropped = 0;
    {
        QMutexLocker locker(&m_lock);
        dropped = ++m_droppedFrameCount;
    }
    // Losses number 1, 100, 200 and so on are logged, so a stalled subscriber does not flood the
    // log. The count covers all subscribers of this hub together.
    if (dropped == 1 || dropped % 100 == 0)
        frameHubLog().error(
            QStringLiteral("⚠️ Dropped %1 streaming audio frames from %2 due to full AsyncStream buffer")
                .arg(dropped)
                .arg(displayName(source)));
}

void AudioRecordingFrameStreamHub::finishAll()
{
    QList<AudioRecordingFrameStream::Continuation> subscribers;
    {
        QMutexLocker locker(&m_lock);
        subscribers = m_continuations.values();
        // The table is emptied before the streams end, so the handlers that the ending triggers
        // find nothing left to remove.
        m_continuations.clear();
    }
    for (const AudioRecordingFrameStream::Continuation& continuation : subscribers)
        continuation.finish();
}

int AudioRecordingFrameStreamHub::subscriberCount() const
{
    QMutexLocker locker(&m_lock);
    return int(m_continuations.size());
}

qint64 AudioRecordingFrameStreamHub::droppedFrameCount() const
{
    QMutexLocker locker(&m_lock);
    return m_droppedFrameCount;
}

} // namespace orvix

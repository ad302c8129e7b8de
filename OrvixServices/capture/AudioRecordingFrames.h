#pragma once

#include "AsyncStream.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QUuid>

#include <memory>

namespace orvix {

// Which signal a live frame carries.
enum class AudioRecordingFrameSource { microphone, system, mixed };

QString displayName(AudioRecordingFrameSource source);

// One block of the recording as it is written: mono signed 16-bit little-endian samples.
struct AudioRecordingFrame {
    AudioRecordingFrameSource source = AudioRecordingFrameSource::microphone;
    QByteArray pcm16Data;
    qint64 sampleRate = 0;
    bool operator==(const AudioRecordingFrame&) const = default;
};

using AudioRecordingFrameStream = AsyncStream<AudioRecordingFrame>;

// Fans the frames of one source out to every subscriber, each with a buffer of its own. Publishing never
// waits for a subscriber: a full bounded buffer loses the frame for that subscriber only, and the loss is
// counted. Shared because a subscriber's termination handler keeps the hub alive until it has run.
class AudioRecordingFrameStreamHub : public std::enable_shared_from_this<AudioRecordingFrameStreamHub> {
public:
    explicit AudioRecordingFrameStreamHub(AudioRecordingFrameSource source) : m_source(source) { }

    // A new subscriber's stream; frames published after this returns reach it.
    AudioRecordingFrameStream makeStream(AudioRecordingFrameStream::BufferingPolicy policy);

    void registerContinuation(const AudioRecordingFrameStream::Continuation& continuation, const QUuid& id);
    void removeContinuation(const QUuid& id);
    // Offers the frame to every subscriber, outside the lock.
    void publish(const AudioRecordingFrame& frame);
    // Ends every stream after the frames it has buffered, and forgets the subscribers.
    void finishAll();

    AudioRecordingFrameSource source() const { return m_source; }
    int subscriberCount() const;
    qint64 droppedFrameCount() const;

private:
    void recordDroppedFrame(AudioRecordingFrameSource source);

    const AudioRecordingFrameSource m_source;
    mutable QMutex m_lock;
    QHash<QUuid, AudioRecordingFrameStream::Continuation> m_continuations;
    qint64 m_droppedFrameCount = 0; // over the hub's life; never reset
};

} // namespace orvix

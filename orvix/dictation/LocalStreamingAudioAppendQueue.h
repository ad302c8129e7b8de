#pragma once

#include "localstreaming/LocalStreamingTranscription.h"
#include "logging/AppLogger.h"

#include <QByteArray>
#include <QObject>
#include <QUuid>

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvix {

// What live dictation needs of an on-device streaming service: start, append, pause, resume, stop.
using DictationLocalStreamingServicing = LocalStreamingTranscriptionServicing;

struct LocalStreamingQueuedAudioChunk {
    QByteArray data;
    int sampleRate = 16000;
    LocalStreamingAudioSource source = LocalStreamingAudioSource::microphone;
};

// Carries audio from the capture side to the on-device service of the current local dictation. Chunks are
// accepted from any thread under a short lock that is never held while logging, calling the service or
// resuming a waiter; those that arrive while the service starts wait in a start-up buffer and are handed over
// first, in arrival order, once it is ready. One drain task per session hands the chunks over one at a time, on
// the thread that made the queue (it needs that thread's event loop). Audio of another session, and new audio
// once a stop has begun, is dropped.
class LocalStreamingAudioAppendQueue : public std::enable_shared_from_this<LocalStreamingAudioAppendQueue> {
public:
    static std::shared_ptr<LocalStreamingAudioAppendQueue> make();
    ~LocalStreamingAudioAppendQueue();

    void beginSession(const QUuid& sessionID, DictationLocalStreamingServicing* streamingService);
    void enqueue(QByteArray data, int sampleRate, LocalStreamingAudioSource source, const QUuid& sessionID);
    bool markServiceReady(const QUuid& sessionID);
    void markStopping(const QUuid& sessionID);
    // Returns once every accepted chunk of the session has been handed over, or the session has ended.
    QCoro::Task<void> waitUntilDrained(QUuid sessionID);
    void endSession(const QUuid& sessionID);

    // For tests and the benchmark.
    qsizetype startupBufferCount() const;
    qsizetype appendQueueCount() const;
    qsizetype appendQueueReadIndex() const;
    bool isDraining() const;

private:
    struct Next {
        DictationLocalStreamingServicing* service = nullptr;
        LocalStreamingQueuedAudioChunk chunk;
    };
    struct DrainAwaiter {
        std::shared_ptr<LocalStreamingAudioAppendQueue> queue;
        QUuid sessionID;
        bool await_ready() const { return false; }
        bool await_suspend(std::coroutine_handle<> handle) const;
        void await_resume() const { }
    };

    LocalStreamingAudioAppendQueue();
    bool matches(const QUuid& sessionID) const { return m_activeSessionID && *m_activeSessionID == sessionID; }
    std::optional<Next> nextChunk();
    // Closes the session (the lock held) and hands back the waiters to resume once it is released.
    std::vector<std::coroutine_handle<>> resetLocked();
    void startDrain();
    static QCoro::Task<void> drainAppendQueue(std::shared_ptr<LocalStreamingAudioAppendQueue> queue);
    void resumeAll(std::vector<std::coroutine_handle<>> waiters);

    Logger m_log{QStringLiteral("DictationLocalStreaming")};
    // Lives on the thread that made the queue: the drain and the resumed waiters run there.
    std::unique_ptr<QObject> m_context;

    mutable std::mutex m_lock;
    std::optional<QUuid> m_activeSessionID;
    DictationLocalStreamingServicing* m_activeStreamingService = nullptr;
    bool m_isReady = false;
    bool m_isStopping = false;
    QList<LocalStreamingQueuedAudioChunk> m_startupBuffer;
    QList<LocalStreamingQueuedAudioChunk> m_appendQueue;
    qsizetype m_appendQueueReadIndex = 0;
    bool m_isDraining = false;
    std::vector<std::coroutine_handle<>> m_drainWaiters;
};

} // namespace orvix

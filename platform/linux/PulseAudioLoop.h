#pragma once

#include "AudioCaptureUnit.h"

#include <QByteArray>

#include <functional>

// libpulse's handles, declared here so that this header needs none of its headers.
struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;
struct pa_stream;

namespace orvix {

// A long-lived threaded main loop with one context to a PulseAudio server, for a stream that lives on it (the
// microphone, the output's monitor). Everything that touches the context or its streams holds `Lock`; the
// stream callbacks run on the loop's thread with the lock held.
class PulseAudioLoop {
public:
    static constexpr int timeoutStatus = -1000;

    // `server` as libpulse takes it; empty: the user's default server. Each wait lasts at most `timeoutMs`.
    PulseAudioLoop(QByteArray server, int timeoutMs, const char* threadName);
    // Disconnects the context; the owner has let its streams go before.
    ~PulseAudioLoop();
    PulseAudioLoop(const PulseAudioLoop&) = delete;
    PulseAudioLoop& operator=(const PulseAudioLoop&) = delete;

    class Lock {
    public:
        explicit Lock(const PulseAudioLoop& loop);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    pa_threaded_mainloop* loop() const { return m_loop; }
    // The context, or none before the first ensureContext().
    pa_context* context() const { return m_context; }

    // With the lock held: connects (again) when the context is not ready. 0, or the status of the failure.
    int ensureContext(const char* clientName);
    // With the lock held: lets the context go and starts connecting a new one without waiting; `notify` hears
    // its state changes on the loop's thread (and wakes waiters with signalLoop). 0, or the status of the failure.
    int startConnecting(const char* clientName, void (*notify)(pa_context*, void*), void* userdata);
    // With the lock held: waits until `done`, or the time-out (false).
    bool waitFor(const std::function<bool()>& done);
    // With the lock held: waits for the operation to end and lets it go; false when it did not start or end.
    bool runOperation(pa_operation* operation);
    // A state callback of the loop's streams, given the loop as userdata: wakes a waiter.
    static void signalLoop(void* loop);
    // With the lock held.
    void disconnectContext();

    // A record stream's read callback: every readable block of interleaved float frames, handed to `handler`
    // in pieces of at most `pieceFrames`, then dropped. Holes (no data) are dropped unread. Each piece comes with
    // the time its first frame was captured as this side sees it: when the newest readable frame reached it,
    // counted back frame by frame. Takes no lock and allocates nothing.
    using PieceHandler = void (*)(void* context, const float* interleaved, qint64 frames, AudioCaptureTime captured);
    static void readFloatPieces(
        pa_stream* stream, int channels, qint64 pieceFrames, PieceHandler handler, void* context);
    // With the lock held: ends the stream and lets it go, its callbacks first.
    static void releaseStream(pa_stream*& stream);

private:
    QByteArray m_server;
    int m_timeoutMs;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

} // namespace orvix

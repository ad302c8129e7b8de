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

    // When a record stream's frames were captured, as the server's timing tells: each timing update (the stream
    // asks for them itself, PA_STREAM_AUTO_TIMING_UPDATE) says which frame of the stream its device held at that
    // moment, counting in the source's latency (the frames captured but not yet handed over) and, for a monitor,
    // the sink's (what the monitor hands over now is played that much later). The reads place their frames from
    // the latest update. An update stands for the frames that flowed since it: a start, a resumption, a move to
    // another device or a stretch the stream delivered nothing for (an idle monitor, a microphone whose source
    // posts nothing while idle) lets it go, since what the server told meanwhile maps frames that were not
    // captured then. The frames that come next wait in the stream for the fresh update, which is asked for at
    // once and read with it, or, when none has come within a tenth of a second, are timed by when they reached
    // this side, less the latency the last update used told. Lives on the loop's thread, as the stream does.
    struct RecordTiming {
        // The update the reads place frames from: at `at` (monotonic nanoseconds) the device held the stream's frame
        // `position` (from the stream's first, fractional).
        bool known = false;
        qint64 at = 0;
        double position = 0;
        // By how much the frames reach this side later than they were captured, as that update tells (ns).
        qint64 latency = 0;
        // Whether the last update came told late, placing the frames later than this one: it was left, and the
        // next late too stands.
        bool toldLate = false;
        // By how much, as the last update a read used told (negative for a monitor ahead of its sink); 0 until one
        // was used.
        qint64 deviceLatency = 0;
        // When the last read with frames came, or the stream (re)started; 0: not started.
        qint64 lastRead = 0;
        // Since when a fresh update is awaited (0: none is), and whether frames wait for it.
        qint64 awaitedSince = 0;
        bool waiting = false;
        // The stream's read callback, run again when the update the frames wait for comes.
        void (*read)(pa_stream* stream, size_t bytes, void* userdata) = nullptr;
        void* readUserdata = nullptr;
    };
    // With the lock held, after the stream is created: its timing updates go to `timing` (which outlives the
    // stream's callbacks: releaseStream lets them go), and frames that waited for one are read again with `read`.
    static void watchTiming(pa_stream* stream, RecordTiming* timing,
        void (*read)(pa_stream* stream, size_t bytes, void* userdata), void* readUserdata);
    // With the lock held: the stream starts (again) now, from nothing known; the server tells its timing afresh.
    static void restartTiming(RecordTiming& timing);

    // A record stream's read callback: every readable block of interleaved float frames, handed to `handler`
    // in pieces of at most `pieceFrames`, then dropped. Holes (no data) are dropped unread. Each piece comes with
    // the time its first frame was captured: from the stream's timing (above), or, without it, when the newest
    // readable frame reached this side, counted back frame by frame. Takes no lock of ours and allocates nothing
    // but a request for timing after a stretch without frames.
    using PieceHandler = void (*)(void* context, const float* interleaved, qint64 frames, AudioCaptureTime captured);
    static void readFloatPieces(pa_stream* stream, int channels, qint64 pieceFrames, PieceHandler handler,
        void* context, RecordTiming* timing = nullptr);
    // With the lock held: ends the stream and lets it go, its callbacks first.
    static void releaseStream(pa_stream*& stream);

private:
    QByteArray m_server;
    int m_timeoutMs;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

} // namespace orvix

#include "PulseAudioLoop.h"

#include <QDeadlineTimer>
#include <QThread>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>

namespace orvix {

namespace {
void onPulseLoopContextState(pa_context*, void* userdata)
{
    PulseAudioLoop::signalLoop(userdata);
}

qint64 monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

PulseAudioLoop::PulseAudioLoop(QByteArray server, int timeoutMs, const char* threadName)
    : m_server(std::move(server))
    , m_timeoutMs(timeoutMs)
    , m_loop(pa_threaded_mainloop_new())
{
    pa_threaded_mainloop_set_name(m_loop, threadName);
    pa_threaded_mainloop_start(m_loop);
}

PulseAudioLoop::~PulseAudioLoop()
{
    {
        Lock lock(*this);
        disconnectContext();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

PulseAudioLoop::Lock::Lock(const PulseAudioLoop& loop) : m_loop(loop.m_loop)
{
    pa_threaded_mainloop_lock(m_loop);
}

PulseAudioLoop::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(m_loop);
}

void PulseAudioLoop::signalLoop(void* loop)
{
    pa_threaded_mainloop_signal(static_cast<PulseAudioLoop*>(loop)->m_loop, 0);
}

void PulseAudioLoop::disconnectContext()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

bool PulseAudioLoop::waitFor(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(m_timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // pa_threaded_mainloop_wait has no time-out; short unlocked pauses bound the wait instead.
        pa_threaded_mainloop_unlock(m_loop);
        QThread::msleep(2);
        pa_threaded_mainloop_lock(m_loop);
    }
    return true;
}

bool PulseAudioLoop::runOperation(pa_operation* operation)
{
    if (!operation)
        return false;
    const bool done = waitFor([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!done)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
}

void PulseAudioLoop::readFloatPieces(
    pa_stream* stream, int channels, qint64 pieceFrames, PieceHandler handler, void* context)
{
    const void* data = nullptr;
    size_t bytes = 0;
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
    const qint64 rate = spec && spec->rate > 0 ? qint64(spec->rate) : 0;
    const size_t frameBytes = sizeof(float) * size_t(channels);
    // The newest frame readable reached this side about now, and each frame before it one frame's time earlier:
    // so every stream of the recording is timed alike, whether its callback came at once or late (what waited
    // meanwhile is readable too). The server's own latency is left out: its interpolated timing runs on while a
    // suspended source sends nothing, and a monitor's counts the whole buffer of the sink before it.
    const size_t readable = pa_stream_readable_size(stream);
    const bool timed = rate > 0 && readable != size_t(-1);
    const qint64 position = timed ? monotonicNanoseconds() - qint64(readable / frameBytes) * 1'000'000'000 / rate : 0;
    qint64 framesBefore = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        const qint64 fragmentFrames = qint64(bytes / frameBytes);
        if (data) {
            const auto* samples = static_cast<const float*>(data);
            qint64 frames = fragmentFrames;
            qint64 handed = 0;
            while (frames > 0) {
                const qint64 piece = std::min(frames, pieceFrames);
                const AudioCaptureTime captured = timed
                    ? AudioCaptureTime(position + (framesBefore + handed) * 1'000'000'000 / rate)
                    : std::nullopt;
                handler(context, samples, piece, captured);
                samples += piece * channels;
                frames -= piece;
                handed += piece;
            }
        }
        // A hole takes its time too.
        framesBefore += fragmentFrames;
        pa_stream_drop(stream);
    }
}

void PulseAudioLoop::releaseStream(pa_stream*& stream)
{
    if (!stream)
        return;
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

int PulseAudioLoop::ensureContext(const char* clientName)
{
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return 0;
    disconnectContext();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), clientName);
    pa_context_set_state_callback(m_context, &onPulseLoopContextState, this);
    if (pa_context_connect(
            m_context, m_server.isEmpty() ? nullptr : m_server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0)
        return pa_context_errno(m_context);
    const bool settled = waitFor([&] {
        const pa_context_state_t state = pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled)
        return timeoutStatus;
    return pa_context_get_state(m_context) == PA_CONTEXT_READY ? 0 : pa_context_errno(m_context);
}

int PulseAudioLoop::startConnecting(const char* clientName, void (*notify)(pa_context*, void*), void* userdata)
{
    disconnectContext();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), clientName);
    pa_context_set_state_callback(m_context, notify, userdata);
    if (pa_context_connect(
            m_context, m_server.isEmpty() ? nullptr : m_server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0)
        return pa_context_errno(m_context);
    return 0;
}

} // namespace orvix

#include "PulseAudioLoop.h"

#include <QDeadlineTimer>
#include <QThread>

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace orvix {

namespace {
void onPulseLoopContextState(pa_context*, void* userdata)
{
    PulseAudioLoop::signalLoop(userdata);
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
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        if (data) {
            const auto* samples = static_cast<const float*>(data);
            qint64 frames = qint64(bytes / (sizeof(float) * size_t(channels)));
            while (frames > 0) {
                const qint64 piece = std::min(frames, pieceFrames);
                handler(context, samples, piece);
                samples += piece * channels;
                frames -= piece;
            }
        }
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

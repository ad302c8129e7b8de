#include "PulseAudioLoop.h"

#include <QDeadlineTimer>
#include <QThread>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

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

// No device holds a second of audio: a time the server's timing gives that lies further than this from when
// the frames came is an update the stream's flow no longer fits, and the frames are timed as they came.
constexpr qint64 mostDeviceLatencyNs = 1'000'000'000;
// Between two reads of a stream that flows, what became readable covers the wait but for the fragments being
// filled at either end; a wait longer by this much more was a stretch the stream delivered nothing for.
constexpr qint64 readGapSlackNs = 20'000'000;
// How long frames wait in the stream for a fresh timing update asked for: one comes within a round trip to the
// server, so only a server that tells none keeps them waiting that long.
constexpr qint64 timingWaitNs = 100'000'000;
// An update that places the flowing frames later than the one in use by more than this was told late. A device
// clock some hundred parts per million apart from the monotonic one moves them by a fraction of it between two
// updates (1.5 s apart at most).
constexpr double toldLateSlackNs = 500'000;

void onRecordTimingUpdate(pa_stream* stream, void* userdata)
{
    auto* timing = static_cast<PulseAudioLoop::RecordTiming*>(userdata);
    const pa_timing_info* info = pa_stream_get_timing_info(stream);
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
    if (!info || !spec || spec->rate == 0 || info->write_index_corrupt || info->write_index < 0) {
        timing->known = false;
        return;
    }
    // The update's moment is told on the wall clock: taken over to the monotonic clock here, a moment after it, so
    // that a step of the wall clock moves no capture time.
    timeval wall{};
    pa_gettimeofday(&wall);
    const qint64 now = monotonicNanoseconds();
    const qint64 age = qint64(pa_timeval_load(&wall)) - qint64(pa_timeval_load(&info->timestamp));
    if (age < 0 || age * 1000 > mostDeviceLatencyNs) {
        timing->known = false;
        return;
    }
    const double rate = double(spec->rate);
    // The frame at the write index had reached the stream's queue; the source held those captured after it (its
    // latency), and a monitor's sink plays the frames it handed over that much later.
    const qint64 latencyUsec = qint64(info->source_usec) - qint64(info->sink_usec);
    const qint64 at = now - age * 1000;
    const double position = double(info->write_index) / double(pa_frame_size(spec)) + double(latencyUsec) * rate / 1e6;
    // The server stamps its reply once its main thread has taken the measurement over from the device's thread: on
    // a busy machine some milliseconds after it was made, never before. While the frames flow, an update that
    // places them later than the one in use does was told late, and the frames keep the earlier one's times; the
    // next update late too stands (the device lost frames, or its clock runs apart from the monotonic one).
    if (timing->known) {
        const double expected = double(timing->at) + (position - timing->position) * 1e9 / rate;
        if (double(at) > expected + toldLateSlackNs && !std::exchange(timing->toldLate, true))
            return;
    }
    timing->toldLate = false;
    timing->at = at;
    timing->position = position;
    timing->latency = latencyUsec * 1000;
    timing->known = true;
    timing->awaitedSince = 0;
    if (std::exchange(timing->waiting, false) && timing->read)
        timing->read(stream, pa_stream_readable_size(stream), timing->readUserdata);
}

void onRecordDeviceChanged(pa_stream*, void* userdata)
{
    // Suspended, resumed or moved: the frames from here on follow no update told before.
    PulseAudioLoop::restartTiming(*static_cast<PulseAudioLoop::RecordTiming*>(userdata));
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

void PulseAudioLoop::watchTiming(pa_stream* stream, RecordTiming* timing,
    void (*read)(pa_stream* stream, size_t bytes, void* userdata), void* readUserdata)
{
    timing->read = read;
    timing->readUserdata = readUserdata;
    pa_stream_set_latency_update_callback(stream, &onRecordTimingUpdate, timing);
    pa_stream_set_suspended_callback(stream, &onRecordDeviceChanged, timing);
    pa_stream_set_moved_callback(stream, &onRecordDeviceChanged, timing);
}

void PulseAudioLoop::restartTiming(RecordTiming& timing)
{
    timing.known = false;
    timing.toldLate = false;
    timing.lastRead = monotonicNanoseconds();
    timing.awaitedSince = timing.lastRead;
    timing.waiting = false;
}

void PulseAudioLoop::readFloatPieces(
    pa_stream* stream, int channels, qint64 pieceFrames, PieceHandler handler, void* context, RecordTiming* timing)
{
    const void* data = nullptr;
    size_t bytes = 0;
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
    const qint64 rate = spec && spec->rate > 0 ? qint64(spec->rate) : 0;
    const size_t frameBytes = sizeof(float) * size_t(channels);
    const size_t readable = pa_stream_readable_size(stream);
    const bool timed = rate > 0 && readable != size_t(-1);
    // The first frame readable, as it reached this side: the newest about now, and each frame before it one
    // frame's time earlier, whether the callback came at once or late (what waited meanwhile is readable too).
    const qint64 now = monotonicNanoseconds();
    const qint64 arriving = timed ? qint64(readable / frameBytes) * 1'000'000'000 / rate : 0;
    qint64 position = now - arriving;
    bool told = false;
    if (timed && timing) {
        if (timing->lastRead != 0) {
            const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(stream);
            const qint64 fragment = attributes && attributes->fragsize != quint32(-1)
                ? qint64(attributes->fragsize / frameBytes) * 1'000'000'000 / rate
                : 0;
            if (now - timing->lastRead > arriving + 2 * fragment + readGapSlackNs) {
                // What the server told maps frames the stream did not deliver meanwhile: a fresh update is asked
                // for at once.
                timing->known = false;
                if (timing->awaitedSince == 0) {
                    timing->awaitedSince = now;
                    if (pa_operation* operation = pa_stream_update_timing_info(stream, nullptr, nullptr))
                        pa_operation_unref(operation);
                }
            }
        }
        timing->lastRead = now;
        if (!timing->known && timing->awaitedSince != 0 && now - timing->awaitedSince < timingWaitNs) {
            // Left readable: the update reads them when it comes.
            timing->waiting = true;
            return;
        }
        const pa_timing_info* info = timing->known ? pa_stream_get_timing_info(stream) : nullptr;
        if (info && !info->read_index_corrupt && info->read_index >= 0) {
            const double readPosition = double(info->read_index) / double(frameBytes);
            const double captured = double(timing->at) + (readPosition - timing->position) * 1e9 / double(rate);
            if (std::abs(captured - double(position)) <= double(mostDeviceLatencyNs)) {
                position = std::llround(captured);
                timing->deviceLatency = timing->latency;
                told = true;
            }
        }
        if (!told)
            position -= timing->deviceLatency;
    }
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
    pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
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

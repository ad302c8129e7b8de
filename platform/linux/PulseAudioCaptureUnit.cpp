#include "PulseAudioCaptureUnit.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QThread>

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace orvix {

namespace {

constexpr int captureStatusTimeout = -1000;
constexpr qint64 renderPieceFrames = 1024;

struct SourceLookup {
    bool done = false;
    bool found = false;
    QByteArray name;
    pa_sample_spec spec{};
};

void onCaptureSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* lookup = static_cast<SourceLookup*>(userdata);
    if (eol != 0) {
        lookup->done = true;
        return;
    }
    if (info && info->name) {
        lookup->found = true;
        lookup->name = info->name;
        lookup->spec = info->sample_spec;
    }
}

} // namespace

struct PulseAudioCaptureUnit::Connection {
    QByteArray server;
    int timeoutMs;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    RenderCallback render;
    std::optional<quint32> device;
    bool started = false;
    int channels = 1;

    static void onContextState(pa_context*, void* userdata)
    {
        pa_threaded_mainloop_signal(static_cast<Connection*>(userdata)->loop, 0);
    }
    static void onStreamState(pa_stream*, void* userdata)
    {
        pa_threaded_mainloop_signal(static_cast<Connection*>(userdata)->loop, 0);
    }
    static void onOperationDone(pa_stream*, int, void* userdata)
    {
        pa_threaded_mainloop_signal(static_cast<Connection*>(userdata)->loop, 0);
    }
    // The render path: hands each block to the callback as it is, taking no lock of ours and allocating nothing.
    static void onRead(pa_stream* stream, size_t, void* userdata)
    {
        auto* connection = static_cast<Connection*>(userdata);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream) > 0) {
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            // A hole (no data) is dropped like any other block.
            if (data && connection->render) {
                // Handed on in pieces the receiver's preallocated buffers hold, however much the server gave.
                const auto* samples = static_cast<const float*>(data);
                qint64 frames = qint64(bytes / (sizeof(float) * size_t(connection->channels)));
                while (frames > 0) {
                    const qint64 piece = std::min<qint64>(frames, renderPieceFrames);
                    connection->render(samples, piece);
                    samples += piece * connection->channels;
                    frames -= piece;
                }
            }
            pa_stream_drop(stream);
        }
    }

    // With the loop locked: waits until `done`, signalled by the callbacks above, or the time-out.
    template <class Done>
    bool waitFor(Done done)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            // pa_threaded_mainloop_wait has no time-out; short unlocked pauses bound the wait instead.
            pa_threaded_mainloop_unlock(loop);
            QThread::msleep(2);
            pa_threaded_mainloop_lock(loop);
        }
        return true;
    }

    bool runOperation(pa_operation* operation)
    {
        if (!operation)
            return false;
        const bool done = waitFor([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        pa_operation_unref(operation);
        return done;
    }

    // With the loop locked.
    void ensureContext()
    {
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY)
            return;
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Orvix");
        pa_context_set_state_callback(context, &Connection::onContextState, this);
        if (pa_context_connect(
                context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
            < 0)
            throw AudioCaptureUnitError(AudioCaptureUnitError::Step::create, pa_context_errno(context));
        const bool ready = waitFor([&] {
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!ready)
            throw AudioCaptureUnitError(AudioCaptureUnitError::Step::create, captureStatusTimeout);
        if (pa_context_get_state(context) != PA_CONTEXT_READY)
            throw AudioCaptureUnitError(AudioCaptureUnitError::Step::create, pa_context_errno(context));
    }

    // With the loop locked.
    void disconnectStream()
    {
        if (!stream)
            return;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
        render = {};
        device.reset();
        started = false;
    }

    void cork(bool corked)
    {
        if (!stream)
            return;
        if (!runOperation(pa_stream_cork(stream, corked ? 1 : 0, &Connection::onOperationDone, this)) && !corked)
            throw AudioCaptureUnitError(AudioCaptureUnitError::Step::start, pa_context_errno(context));
        started = !corked;
    }
};

namespace {
class CaptureLoopLock {
public:
    explicit CaptureLoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~CaptureLoopLock() { pa_threaded_mainloop_unlock(m_loop); }

private:
    pa_threaded_mainloop* m_loop;
};
} // namespace

PulseAudioCaptureUnit::PulseAudioCaptureUnit(QString server, int timeoutMs)
    : m_connection(std::make_unique<Connection>())
{
    m_connection->server = server.toUtf8();
    m_connection->timeoutMs = timeoutMs;
    m_connection->loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(m_connection->loop, "orvix-capture");
    pa_threaded_mainloop_start(m_connection->loop);
}

PulseAudioCaptureUnit::~PulseAudioCaptureUnit()
{
    {
        CaptureLoopLock lock(m_connection->loop);
        m_connection->disconnectStream();
        if (m_connection->context) {
            pa_context_disconnect(m_connection->context);
            pa_context_unref(m_connection->context);
            m_connection->context = nullptr;
        }
    }
    pa_threaded_mainloop_stop(m_connection->loop);
    pa_threaded_mainloop_free(m_connection->loop);
}

AudioCaptureFormat PulseAudioCaptureUnit::prepare(quint32 deviceID, RenderCallback render)
{
    Connection& c = *m_connection;
    CaptureLoopLock lock(c.loop);
    c.disconnectStream();
    c.ensureContext();

    SourceLookup lookup;
    if (!c.runOperation(pa_context_get_source_info_by_index(c.context, deviceID, &onCaptureSourceInfo, &lookup))
        || !lookup.found)
        throw AudioCaptureUnitError(AudioCaptureUnitError::Step::setDevice, pa_context_errno(c.context));

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = lookup.spec.rate;
    spec.channels = lookup.spec.channels;
    if (!pa_sample_spec_valid(&spec))
        throw AudioCaptureUnitError(AudioCaptureUnitError::Step::getFormat, PA_ERR_INVALID);
    c.stream = pa_stream_new(c.context, "Orvix recording", &spec, nullptr);
    if (!c.stream)
        throw AudioCaptureUnitError(AudioCaptureUnitError::Step::create, pa_context_errno(c.context));
    c.channels = spec.channels;
    c.render = std::move(render);
    pa_stream_set_state_callback(c.stream, &Connection::onStreamState, &c);
    pa_stream_set_read_callback(c.stream, &Connection::onRead, &c);

    pa_buffer_attr attributes{};
    attributes.maxlength = quint32(-1);
    attributes.fragsize = quint32(pa_usec_to_bytes(10'000, &spec));
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(c.stream, lookup.name.constData(), &attributes, flags) < 0) {
        const int status = pa_context_errno(c.context);
        c.disconnectStream();
        throw AudioCaptureUnitError(AudioCaptureUnitError::Step::initialize, status);
    }
    const bool ready = c.waitFor([&] {
        const pa_stream_state_t state = pa_stream_get_state(c.stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!ready || pa_stream_get_state(c.stream) != PA_STREAM_READY) {
        const int status = ready ? pa_context_errno(c.context) : captureStatusTimeout;
        c.disconnectStream();
        throw AudioCaptureUnitError(AudioCaptureUnitError::Step::initialize, status);
    }
    c.device = deviceID;
    c.started = false;
    return {int(spec.rate), int(spec.channels)};
}

void PulseAudioCaptureUnit::start()
{
    CaptureLoopLock lock(m_connection->loop);
    if (!m_connection->stream)
        throw AudioCaptureUnitError(AudioCaptureUnitError::Step::start, PA_ERR_BADSTATE);
    m_connection->cork(false);
}

void PulseAudioCaptureUnit::stop()
{
    CaptureLoopLock lock(m_connection->loop);
    m_connection->cork(true);
}

void PulseAudioCaptureUnit::dispose()
{
    CaptureLoopLock lock(m_connection->loop);
    m_connection->disconnectStream();
}

std::optional<quint32> PulseAudioCaptureUnit::preparedDeviceID() const
{
    CaptureLoopLock lock(m_connection->loop);
    // A stream the server ended (its source was unloaded) prepares nothing any more.
    if (!m_connection->stream || pa_stream_get_state(m_connection->stream) != PA_STREAM_READY)
        return std::nullopt;
    return m_connection->device;
}

bool PulseAudioCaptureUnit::isStarted() const
{
    CaptureLoopLock lock(m_connection->loop);
    return m_connection->started;
}

} // namespace orvix

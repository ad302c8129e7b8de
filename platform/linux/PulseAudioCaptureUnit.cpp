#include "PulseAudioCaptureUnit.h"
#include "PulseAudioLoop.h"

#include <QByteArray>

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <vector>

namespace orvix {

namespace {

constexpr qint64 renderPieceFrames = 1024;
// A source that posts nothing for longer than this while the stream runs has been idle or suspended, not late:
// scheduling delays are held by the server and come all at once afterwards.
constexpr pa_usec_t idleGapUsec = 250'000;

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
    explicit Connection(QByteArray server, int timeoutMs) : pulse(std::move(server), timeoutMs, "orvix-capture") { }

    PulseAudioLoop pulse;
    pa_stream* stream = nullptr;
    RenderCallback render;
    std::optional<quint32> device;
    bool started = false;
    int channels = 1;
    quint32 rate = 0;
    // The monotonic time of the last delivery, or of the start; 0 while corked.
    pa_usec_t lastDelivery = 0;
    PulseAudioLoop::RecordTiming timing;
    std::vector<float> silence = std::vector<float>(size_t(renderPieceFrames) * 8, 0.0f);

    static void onStreamState(pa_stream*, void* userdata) { PulseAudioLoop::signalLoop(userdata); }
    // The render path: hands each block to the callback as it is, taking no lock of ours and allocating nothing,
    // in pieces the receiver's preallocated buffers hold, however much the server gave.
    static void onRead(pa_stream* stream, size_t, void* userdata)
    {
        auto* connection = static_cast<Connection*>(userdata);
        connection->fillIdleGap(pa_stream_readable_size(stream));
        PulseAudioLoop::readFloatPieces(
            stream, connection->channels, renderPieceFrames,
            [](void* context, const float* samples, qint64 frames, AudioCaptureTime captured) {
                auto* c = static_cast<Connection*>(context);
                if (c->render)
                    c->render(samples, frames, captured);
            },
            connection, &connection->timing);
    }

    // A source that posted nothing for a while (idle, or suspended by the server) leaves no trace in the
    // stream: the recording's length would be the stretches of sound alone, back to back, and whatever is
    // recorded beside the microphone would no longer meet it at the same time. The stretch it did not post
    // goes to the callback as silence before the block that ends it. Each wait between two deliveries is
    // measured alone against the monotonic clock, so that a device clock a little off the system's never adds
    // silence by drifting.
    void fillIdleGap(size_t readableBytes)
    {
        if (rate == 0 || lastDelivery == 0 || !render)
            return;
        const pa_usec_t now = pa_rtclock_now();
        const size_t frameBytes = size_t(channels) * sizeof(float);
        const size_t readable = readableBytes == size_t(-1) ? 0 : readableBytes;
        const pa_usec_t arriving = pa_usec_t(readable / frameBytes) * 1'000'000 / rate;
        // What is readable now covers the wait when the source posted all along (even to a callback that came
        // late: the server holds the blocks meanwhile); what it does not cover, the source was silent for.
        const pa_usec_t waited = now > lastDelivery ? now - lastDelivery : 0;
        lastDelivery = now;
        if (waited <= arriving + idleGapUsec)
            return;
        qint64 frames = qint64((waited - arriving) * rate / 1'000'000);
        const qint64 piece = std::min(renderPieceFrames, qint64(silence.size()) / std::max(1, channels));
        while (frames > 0 && piece > 0) {
            const qint64 count = std::min(frames, piece);
            // Its capture time follows from the block before it: the writer counts on from there.
            render(silence.data(), count, std::nullopt);
            frames -= count;
        }
    }

    // With the loop locked.
    void ensureContext()
    {
        if (const int status = pulse.ensureContext("Orvix"); status != 0)
            throw AudioCaptureUnitError(AudioCaptureUnitError::Step::create, status);
    }

    // With the loop locked.
    void disconnectStream()
    {
        if (!stream)
            return;
        PulseAudioLoop::releaseStream(stream);
        render = {};
        device.reset();
        started = false;
    }

    void cork(bool corked)
    {
        if (!stream)
            return;
        // Whatever the server told of the stream's timing before maps no frame that comes after.
        PulseAudioLoop::restartTiming(timing);
        pa_operation* operation = pa_stream_cork(
            stream, corked ? 1 : 0, [](pa_stream*, int, void* loop) { PulseAudioLoop::signalLoop(loop); }, &pulse);
        if (!pulse.runOperation(operation) && !corked)
            throw AudioCaptureUnitError(AudioCaptureUnitError::Step::start, pa_context_errno(pulse.context()));
        started = !corked;
        // The stream's time runs while it is uncorked only: a pause leaves no silence behind it.
        lastDelivery = corked ? 0 : pa_rtclock_now();
    }
};

PulseAudioCaptureUnit::PulseAudioCaptureUnit(QString server, int timeoutMs)
    : m_connection(std::make_unique<Connection>(server.toUtf8(), timeoutMs))
{
}

PulseAudioCaptureUnit::~PulseAudioCaptureUnit()
{
    PulseAudioLoop::Lock lock(m_connection->pulse);
    m_connection->disconnectStream();
}

AudioCaptureFormat PulseAudioCaptureUnit::prepare(quint32 deviceID, RenderCallback render)
{
    Connection& c = *m_connection;
    PulseAudioLoop::Lock lock(c.pulse);
    c.disconnectStream();
    c.ensureContext();

    SourceLookup lookup;
    if (!c.pulse.runOperation(
            pa_context_get_source_info_by_index(c.pulse.context(), deviceID, &onCaptureSourceInfo, &lookup))
        || !lookup.found)
        throw AudioCaptureUnitError(AudioCaptureUnitError::Step::setDevice, pa_context_errno(c.pulse.context()));

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = lookup.spec.rate;
    spec.channels = lookup.spec.channels;
    if (!pa_sample_spec_valid(&spec))
        throw AudioCaptureUnitError(AudioCaptureUnitError::Step::getFormat, PA_ERR_INVALID);
    c.stream = pa_stream_new(c.pulse.context(), "Orvix recording", &spec, nullptr);
    if (!c.stream)
        throw AudioCaptureUnitError(AudioCaptureUnitError::Step::create, pa_context_errno(c.pulse.context()));
    c.channels = spec.channels;
    c.rate = spec.rate;
    c.lastDelivery = 0;
    if (c.silence.size() < size_t(renderPieceFrames) * spec.channels)
        c.silence.assign(size_t(renderPieceFrames) * spec.channels, 0.0f);
    c.render = std::move(render);
    pa_stream_set_state_callback(c.stream, &Connection::onStreamState, &c.pulse);
    pa_stream_set_read_callback(c.stream, &Connection::onRead, &c);
    PulseAudioLoop::restartTiming(c.timing);
    PulseAudioLoop::watchTiming(c.stream, &c.timing, &Connection::onRead, &c);

    pa_buffer_attr attributes{};
    attributes.maxlength = quint32(-1);
    attributes.fragsize = quint32(pa_usec_to_bytes(10'000, &spec));
    const auto flags
        = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(c.stream, lookup.name.constData(), &attributes, flags) < 0) {
        const int status = pa_context_errno(c.pulse.context());
        c.disconnectStream();
        throw AudioCaptureUnitError(AudioCaptureUnitError::Step::initialize, status);
    }
    const bool ready = c.pulse.waitFor([&] {
        const pa_stream_state_t state = pa_stream_get_state(c.stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!ready || pa_stream_get_state(c.stream) != PA_STREAM_READY) {
        const int status = ready ? pa_context_errno(c.pulse.context()) : PulseAudioLoop::timeoutStatus;
        c.disconnectStream();
        throw AudioCaptureUnitError(AudioCaptureUnitError::Step::initialize, status);
    }
    c.device = deviceID;
    c.started = false;
    return {int(spec.rate), int(spec.channels)};
}

void PulseAudioCaptureUnit::start()
{
    PulseAudioLoop::Lock lock(m_connection->pulse);
    if (!m_connection->stream)
        throw AudioCaptureUnitError(AudioCaptureUnitError::Step::start, PA_ERR_BADSTATE);
    m_connection->cork(false);
}

void PulseAudioCaptureUnit::stop()
{
    PulseAudioLoop::Lock lock(m_connection->pulse);
    m_connection->cork(true);
}

void PulseAudioCaptureUnit::dispose()
{
    PulseAudioLoop::Lock lock(m_connection->pulse);
    m_connection->disconnectStream();
}

std::optional<quint32> PulseAudioCaptureUnit::preparedDeviceID() const
{
    PulseAudioLoop::Lock lock(m_connection->pulse);
    // A stream the server ended (its source was unloaded) prepares nothing any more.
    if (!m_connection->stream || pa_stream_get_state(m_connection->stream) != PA_STREAM_READY)
        return std::nullopt;
    return m_connection->device;
}

bool PulseAudioCaptureUnit::isStarted() const
{
    PulseAudioLoop::Lock lock(m_connection->pulse);
    return m_connection->started;
}

} // namespace orvix

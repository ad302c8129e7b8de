#include "PulseAudioSystemTap.h"
#include "PulseAudioLoop.h"

#include <QByteArray>

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace orvix {

namespace {

constexpr qint64 tapPieceFrames = 2048;

struct TapSinkLookup {
    bool found = false;
    quint32 index = PA_INVALID_INDEX;
    QByteArray name;
    QByteArray monitor;
    pa_sample_spec spec{};
};

void onTapSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    auto* lookup = static_cast<TapSinkLookup*>(userdata);
    if (eol != 0 || !info)
        return;
    lookup->found = true;
    lookup->index = info->index;
    lookup->name = info->name ? QByteArray(info->name) : QByteArray();
    lookup->monitor = info->monitor_source_name ? QByteArray(info->monitor_source_name) : QByteArray();
    lookup->spec = info->sample_spec;
}

void onTapServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* name = static_cast<QByteArray*>(userdata);
    *name = info && info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray();
}

AudioStreamBasicDescription floatFormat(const pa_sample_spec& spec)
{
    const quint32 channels = spec.channels;
    return {double(spec.rate), AudioFormat::linearPCM, AudioFormat::flagIsFloat | AudioFormat::flagIsPacked,
        4 * channels, 1, 4 * channels, channels, 32, 0};
}

} // namespace

struct PulseAudioSystemTap::Connection {
    explicit Connection(QByteArray server, int timeoutMs) : pulse(std::move(server), timeoutMs, "orvix-systemtap") { }

    PulseAudioLoop pulse;
    pa_stream* stream = nullptr;
    IOBlock block;
    int channels = 1;
    quint32 nextID = 0;
    // The tap's sink and the aggregate's stream spec; one of each at a time.
    AudioObjectID tapID = 0;
    AudioObjectID aggregateID = 0;
    TapSinkLookup tapSink;
    quint32 bufferFrames = 1024;
    PulseAudioLoop::RecordTiming timing;
    // The listener and what it last saw.
    OutputListener listener;
    bool listening = false;
    QByteArray watchedDefault;
    quint32 watchedIndex = PA_INVALID_INDEX;
    pa_sample_spec watchedSpec{};

    static void onStreamState(pa_stream*, void* userdata) { PulseAudioLoop::signalLoop(userdata); }
    // The IO path: each block as the server gives it, in pieces the receiver's scratch holds.
    static void onRead(pa_stream* stream, size_t, void* userdata)
    {
        auto* connection = static_cast<Connection*>(userdata);
        PulseAudioLoop::readFloatPieces(
            stream, connection->channels, tapPieceFrames,
            [](void* context, const float* samples, qint64 frames, AudioCaptureTime captured) {
                auto* c = static_cast<Connection*>(context);
                const AudioTapBuffer buffer{
                    samples, quint32(frames * qint64(sizeof(float)) * c->channels), quint32(c->channels)};
                if (c->block)
                    c->block({&buffer, 1, captured});
            },
            connection, &connection->timing);
    }
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* userdata)
    {
        auto* connection = static_cast<Connection*>(userdata);
        if (!connection->listening)
            return;
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            if (pa_operation* operation = pa_context_get_server_info(context, &Connection::onServerChanged, connection))
                pa_operation_unref(operation);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && index == connection->watchedIndex
            && (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_CHANGE) {
            if (pa_operation* operation
                = pa_context_get_sink_info_by_index(context, index, &Connection::onWatchedSinkChanged, connection))
                pa_operation_unref(operation);
        }
    }
    static void onServerChanged(pa_context* context, const pa_server_info* info, void* userdata)
    {
        auto* connection = static_cast<Connection*>(userdata);
        if (!connection->listening || !info || !info->default_sink_name)
            return;
        const QByteArray name(info->default_sink_name);
        if (name == connection->watchedDefault)
            return;
        connection->watchedDefault = name;
        // Re-targets the format watch to the new default before telling of the change.
        if (pa_operation* operation
            = pa_context_get_sink_info_by_name(context, name.constData(), &Connection::onNewDefaultSink, connection))
            pa_operation_unref(operation);
    }
    static void onNewDefaultSink(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* connection = static_cast<Connection*>(userdata);
        if (eol != 0 || !info || !connection->listening)
            return;
        connection->watchedIndex = info->index;
        connection->watchedSpec = info->sample_spec;
        if (connection->listener.defaultOutputChanged)
            connection->listener.defaultOutputChanged();
    }
    static void onWatchedSinkChanged(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* connection = static_cast<Connection*>(userdata);
        if (eol != 0 || !info || !connection->listening || info->index != connection->watchedIndex)
            return;
        if (pa_sample_spec_equal(&info->sample_spec, &connection->watchedSpec))
            return;
        connection->watchedSpec = info->sample_spec;
        if (connection->listener.outputFormatChanged)
            connection->listener.outputFormatChanged();
    }

    // With the loop locked; the status of the failure, 0 when the context is ready.
    int ensureContext() { return pulse.ensureContext("Orvix system audio"); }
    bool runOperation(pa_operation* operation) { return pulse.runOperation(operation); }
    pa_context* context() const { return pulse.context(); }
    // With the loop locked and the context ready.
    QByteArray defaultSinkName()
    {
        QByteArray name;
        if (!runOperation(pa_context_get_server_info(context(), &onTapServerInfo, &name)))
            return {};
        return name;
    }
    TapSinkLookup sinkNamed(const QByteArray& name)
    {
        TapSinkLookup lookup;
        if (!name.isEmpty())
            runOperation(pa_context_get_sink_info_by_name(context(), name.constData(), &onTapSinkInfo, &lookup));
        return lookup;
    }
    void disconnectStream()
    {
        PulseAudioLoop::releaseStream(stream);
        block = {};
    }
};

PulseAudioSystemTap::PulseAudioSystemTap(QString server, int timeoutMs)
    : m_connection(std::make_unique<Connection>(server.toUtf8(), timeoutMs))
{
}

PulseAudioSystemTap::~PulseAudioSystemTap()
{
    PulseAudioLoop::Lock lock(m_connection->pulse);
    m_connection->listening = false;
    m_connection->listener = {};
    m_connection->disconnectStream();
    if (pa_context* context = m_connection->context())
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
}

AudioObjectID PulseAudioSystemTap::createProcessTap()
{
    Connection& c = *m_connection;
    PulseAudioLoop::Lock lock(c.pulse);
    if (const int status = c.ensureContext(); status != 0)
        throw SystemAudioTapError(SystemAudioTapError::Step::createTap, status);
    const TapSinkLookup sink = c.sinkNamed(c.defaultSinkName());
    if (!sink.found || sink.monitor.isEmpty())
        throw SystemAudioTapError(SystemAudioTapError::Step::createTap, PA_ERR_NOENTITY);
    c.tapSink = sink;
    c.tapID = ++c.nextID;
    return c.tapID;
}

void PulseAudioSystemTap::destroyProcessTap(AudioObjectID tap)
{
    PulseAudioLoop::Lock lock(m_connection->pulse);
    if (m_connection->tapID == tap)
        m_connection->tapID = 0;
}

AudioObjectID PulseAudioSystemTap::createAggregateDevice(AudioObjectID tap)
{
    Connection& c = *m_connection;
    PulseAudioLoop::Lock lock(c.pulse);
    if (tap == 0 || tap != c.tapID)
        throw SystemAudioTapError(SystemAudioTapError::Step::createAggregateDevice, PA_ERR_NOENTITY);
    if (!pa_sample_spec_valid(&c.tapSink.spec))
        throw SystemAudioTapError(SystemAudioTapError::Step::createAggregateDevice, PA_ERR_INVALID);
    c.aggregateID = ++c.nextID;
    return c.aggregateID;
}

void PulseAudioSystemTap::destroyAggregateDevice(AudioObjectID aggregate)
{
    PulseAudioLoop::Lock lock(m_connection->pulse);
    if (m_connection->aggregateID != aggregate)
        return;
    m_connection->disconnectStream();
    m_connection->aggregateID = 0;
}

std::optional<std::pair<quint32, quint32>> PulseAudioSystemTap::bufferFrameSizeRange(AudioObjectID)
{
    return std::pair<quint32, quint32>{64, 8192};
}

bool PulseAudioSystemTap::setBufferFrameSize(AudioObjectID aggregate, quint32 frames)
{
    PulseAudioLoop::Lock lock(m_connection->pulse);
    if (aggregate == 0 || aggregate != m_connection->aggregateID || frames == 0)
        return false;
    m_connection->bufferFrames = frames;
    return true;
}

AudioStreamBasicDescription PulseAudioSystemTap::tapFormat(AudioObjectID tap)
{
    PulseAudioLoop::Lock lock(m_connection->pulse);
    if (tap == 0 || tap != m_connection->tapID)
        throw SystemAudioTapError(SystemAudioTapError::Step::readTapFormat, PA_ERR_NOENTITY);
    return floatFormat(m_connection->tapSink.spec);
}

std::optional<AudioStreamBasicDescription> PulseAudioSystemTap::aggregateInputFormat(AudioObjectID aggregate)
{
    PulseAudioLoop::Lock lock(m_connection->pulse);
    if (aggregate == 0 || aggregate != m_connection->aggregateID)
        return std::nullopt;
    return floatFormat(m_connection->tapSink.spec);
}

SystemAudioTap::OutputRates PulseAudioSystemTap::outputRates(AudioObjectID aggregate)
{
    Connection& c = *m_connection;
    PulseAudioLoop::Lock lock(c.pulse);
    OutputRates rates;
    if (c.ensureContext() == 0) {
        const TapSinkLookup current = c.sinkNamed(c.defaultSinkName());
        if (current.found)
            rates.defaultOutputNominal = double(current.spec.rate);
    }
    // The stream records at the rate of the sink it was made around.
    if (aggregate != 0 && aggregate == c.aggregateID)
        rates.aggregateNominal = double(c.tapSink.spec.rate);
    return rates;
}

void PulseAudioSystemTap::startIO(AudioObjectID aggregate, IOBlock block)
{
    Connection& c = *m_connection;
    PulseAudioLoop::Lock lock(c.pulse);
    if (aggregate == 0 || aggregate != c.aggregateID)
        throw SystemAudioTapError(SystemAudioTapError::Step::createIOProc, PA_ERR_NOENTITY);
    if (const int status = c.ensureContext(); status != 0)
        throw SystemAudioTapError(SystemAudioTapError::Step::createIOProc, status);
    c.disconnectStream();
    pa_sample_spec spec = c.tapSink.spec;
    spec.format = PA_SAMPLE_FLOAT32NE;
    c.stream = pa_stream_new(c.context(), "Orvix system audio", &spec, nullptr);
    if (!c.stream)
        throw SystemAudioTapError(SystemAudioTapError::Step::createIOProc, pa_context_errno(c.context()));
    c.channels = spec.channels;
    c.block = std::move(block);
    pa_stream_set_state_callback(c.stream, &Connection::onStreamState, &c.pulse);
    pa_stream_set_read_callback(c.stream, &Connection::onRead, &c);
    PulseAudioLoop::restartTiming(c.timing);
    PulseAudioLoop::watchTiming(c.stream, &c.timing, &Connection::onRead, &c);
    pa_buffer_attr attributes{};
    attributes.maxlength = quint32(-1);
    attributes.fragsize = quint32(c.bufferFrames * pa_frame_size(&spec));
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(c.stream, c.tapSink.monitor.constData(), &attributes, flags) < 0) {
        const int status = pa_context_errno(c.context());
        c.disconnectStream();
        throw SystemAudioTapError(SystemAudioTapError::Step::startDevice, status);
    }
    const bool settled = c.pulse.waitFor([&] {
        const pa_stream_state_t state = pa_stream_get_state(c.stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled || pa_stream_get_state(c.stream) != PA_STREAM_READY) {
        const int status = settled ? pa_context_errno(c.context()) : PulseAudioLoop::timeoutStatus;
        c.disconnectStream();
        throw SystemAudioTapError(SystemAudioTapError::Step::startDevice, status);
    }
}

void PulseAudioSystemTap::stopIO(AudioObjectID aggregate)
{
    PulseAudioLoop::Lock lock(m_connection->pulse);
    if (aggregate == m_connection->aggregateID)
        m_connection->disconnectStream();
}

bool PulseAudioSystemTap::addOutputListener(OutputListener listener)
{
    Connection& c = *m_connection;
    PulseAudioLoop::Lock lock(c.pulse);
    if (c.ensureContext() != 0)
        return false;
    const TapSinkLookup current = c.sinkNamed(c.defaultSinkName());
    c.watchedDefault = current.name;
    c.watchedIndex = current.found ? current.index : PA_INVALID_INDEX;
    c.watchedSpec = current.spec;
    c.listener = std::move(listener);
    pa_context_set_subscribe_callback(c.context(), &Connection::onSubscription, &c);
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
    if (!c.runOperation(pa_context_subscribe(c.context(), mask, nullptr, nullptr))) {
        pa_context_set_subscribe_callback(c.context(), nullptr, nullptr);
        c.listener = {};
        return false;
    }
    c.listening = true;
    return true;
}

void PulseAudioSystemTap::removeOutputListener()
{
    Connection& c = *m_connection;
    PulseAudioLoop::Lock lock(c.pulse);
    c.listening = false;
    c.listener = {};
    if (c.context() && pa_context_get_state(c.context()) == PA_CONTEXT_READY) {
        pa_context_set_subscribe_callback(c.context(), nullptr, nullptr);
        if (pa_operation* operation = pa_context_subscribe(c.context(), PA_SUBSCRIPTION_MASK_NULL, nullptr, nullptr))
            pa_operation_unref(operation);
    }
}

} // namespace orvix

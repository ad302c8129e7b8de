#include "PulseAudioObjectPropertyService.h"

#include "PulseAudioQuery.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvix {

namespace {

// What one sink or source tells.
struct PulseObjectRead {
    bool done = false;
    bool found = false;
    QByteArray name;
    pa_sample_spec spec{};
};

struct PulseDefaultSinkRead {
    bool serverDone = false;
    bool sinksDone = false;
    QByteArray defaultSinkName;
    std::optional<quint32> defaultSinkIndex;
    QList<QPair<QByteArray, quint32>> sinks;
};

template <class Info>
void onPulseObjectInfo(pa_context*, const Info* info, int eol, void* userdata)
{
    auto* read = static_cast<PulseObjectRead*>(userdata);
    if (eol != 0 || !info) {
        // The end of the answer; an object the server does not have ends it with an error.
        read->done = true;
        return;
    }
    read->found = true;
    read->name = info->name ? QByteArray(info->name) : QByteArray();
    read->spec = info->sample_spec;
}

void onPulseDefaultSinkServer(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* read = static_cast<PulseDefaultSinkRead*>(userdata);
    if (info && info->default_sink_name)
        read->defaultSinkName = info->default_sink_name;
    read->serverDone = true;
}

void onPulseDefaultSinkList(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    auto* read = static_cast<PulseDefaultSinkRead*>(userdata);
    if (eol != 0 || !info) {
        read->sinksDone = true;
        return;
    }
    read->sinks.append({info->name ? QByteArray(info->name) : QByteArray(), info->index});
}

AudioStreamBasicDescription streamDescription(const pa_sample_spec& spec)
{
    AudioStreamBasicDescription format;
    format.sampleRate = spec.rate;
    format.channelsPerFrame = spec.channels;
    format.framesPerPacket = 1;
    format.bytesPerFrame = quint32(pa_frame_size(&spec));
    format.bytesPerPacket = format.bytesPerFrame;
    format.bitsPerChannel = quint32(pa_sample_size(&spec) * 8);
    format.formatID = AudioFormat::linearPCM;
    using namespace AudioFormat;
    switch (spec.format) {
    case PA_SAMPLE_U8:
        format.formatFlags = flagIsPacked;
        break;
    case PA_SAMPLE_ALAW:
        format.formatID = aLaw;
        break;
    case PA_SAMPLE_ULAW:
        format.formatID = uLaw;
        break;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S24LE:
        format.formatFlags = flagIsSignedInteger | flagIsPacked;
        break;
    case PA_SAMPLE_S16BE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24BE:
        format.formatFlags = flagIsSignedInteger | flagIsPacked | flagIsBigEndian;
        break;
    case PA_SAMPLE_S24_32LE:
        // 24 significant bits in the low bytes of 32: not packed.
        format.formatFlags = flagIsSignedInteger;
        format.bitsPerChannel = 24;
        break;
    case PA_SAMPLE_S24_32BE:
        format.formatFlags = flagIsSignedInteger | flagIsBigEndian;
        format.bitsPerChannel = 24;
        break;
    case PA_SAMPLE_FLOAT32LE:
        format.formatFlags = flagIsFloat | flagIsPacked;
        break;
    case PA_SAMPLE_FLOAT32BE:
        format.formatFlags = flagIsFloat | flagIsPacked | flagIsBigEndian;
        break;
    default:
        format.formatID = 0;
        break;
    }
    return format;
}

} // namespace

PulseAudioObjectPropertyService::PulseAudioObjectPropertyService(QString server, int timeoutMs)
    : m_server(std::move(server))
    , m_timeoutMs(timeoutMs)
{
}

qint32 PulseAudioObjectPropertyService::ask(
    AudioObjectID object, const AudioObjectPropertyAddress& address, QByteArray& bytes) const
{
    if (object == AudioObject::system) {
        if (address.selector != AudioProperty::defaultSystemOutputDevice)
            return AudioObjectStatus::unknownProperty;
        PulseDefaultSinkRead read;
        const bool complete = runPulseAudioQuery(
            m_server, m_timeoutMs,
            [&read](pa_context* context) {
                return QList<pa_operation*>{pa_context_get_server_info(context, onPulseDefaultSinkServer, &read),
                    pa_context_get_sink_info_list(context, onPulseDefaultSinkList, &read)};
            },
            [&read] { return read.serverDone && read.sinksDone; });
        if (!complete)
            return AudioObjectStatus::notRunning;
        // No default sink (or one that left between the two answers) is no device, as the design reads 0.
        AudioObjectID device = AudioObject::unknown;
        for (const auto& [name, index] : read.sinks) {
            if (!read.defaultSinkName.isEmpty() && name == read.defaultSinkName)
                device = sinkObject(index);
        }
        bytes = QByteArray(reinterpret_cast<const char*>(&device), sizeof(device));
        return 0;
    }

    const bool isSink = object >= sinkObjectBase && object < sourceObjectBase;
    const bool isSource = object >= sourceObjectBase && object < sourceObjectBase + sinkObjectBase;
    if (!isSink && !isSource)
        return AudioObjectStatus::badObject;
    const quint32 selector = address.selector;
    if (selector != AudioProperty::deviceUID && selector != AudioProperty::streamFormat
        && selector != AudioProperty::tapFormat)
        return AudioObjectStatus::unknownProperty;

    PulseObjectRead read;
    const quint32 index = object - (isSink ? sinkObjectBase : sourceObjectBase);
    const bool complete = runPulseAudioQuery(
        m_server, m_timeoutMs,
        [&read, isSink, index](pa_context* context) {
            return QList<pa_operation*>{isSink
                    ? pa_context_get_sink_info_by_index(context, index, onPulseObjectInfo<pa_sink_info>, &read)
                    : pa_context_get_source_info_by_index(context, index, onPulseObjectInfo<pa_source_info>, &read)};
        },
        [&read] { return read.done; });
    if (!complete)
        return AudioObjectStatus::notRunning;
    if (!read.found)
        return AudioObjectStatus::badObject;
    if (selector == AudioProperty::deviceUID) {
        bytes = read.name;
        return 0;
    }
    const AudioStreamBasicDescription format = streamDescription(read.spec);
    bytes = QByteArray(reinterpret_cast<const char*>(&format), sizeof(format));
    return 0;
}

qint32 PulseAudioObjectPropertyService::propertyDataSize(
    AudioObjectID object, const AudioObjectPropertyAddress& address, quint32& size)
{
    QByteArray bytes;
    const qint32 status = ask(object, address, bytes);
    QMutexLocker locker(&m_mutex);
    m_sized.reset();
    if (status != 0)
        return status;
    size = quint32(bytes.size());
    m_sized = Answer{object, address, bytes};
    return 0;
}

qint32 PulseAudioObjectPropertyService::propertyData(
    AudioObjectID object, const AudioObjectPropertyAddress& address, quint32& ioSize, void* data)
{
    std::optional<Answer> sized;
    {
        QMutexLocker locker(&m_mutex);
        sized = std::exchange(m_sized, std::nullopt);
    }
    QByteArray bytes;
    if (sized && sized->object == object && sized->address == address) {
        bytes = sized->bytes;
    } else if (const qint32 status = ask(object, address, bytes); status != 0) {
        return status;
    }
    ioSize = std::min(ioSize, quint32(bytes.size()));
    std::memcpy(data, bytes.constData(), ioSize);
    return 0;
}

} // namespace orvix

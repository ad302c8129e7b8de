#include "PulseAudioDeviceVolumes.h"

#include "PulseAudioQuery.h"

#include <QByteArray>

#include <pulse/pulseaudio.h>

#include <cmath>

namespace orvix {

namespace {

struct VolumeReading {
    bool done = false;
    bool found = false;
    quint32 index = PA_INVALID_INDEX;
    pa_cvolume volume{};
    bool muted = false;
};

template <class Info>
void onVolumeInfo(pa_context*, const Info* info, int eol, void* userdata)
{
    auto* reading = static_cast<VolumeReading*>(userdata);
    if (eol != 0) {
        reading->done = true;
        return;
    }
    if (!info)
        return;
    reading->found = true;
    reading->index = info->index;
    reading->volume = info->volume;
    reading->muted = info->mute != 0;
}

struct DefaultNames {
    bool done = false;
    QByteArray source;
    QByteArray sink;
};

void onDefaultNames(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* names = static_cast<DefaultNames*>(userdata);
    if (info) {
        names->source = info->default_source_name ? QByteArray(info->default_source_name) : QByteArray();
        names->sink = info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray();
    }
    names->done = true;
}

void onVolumeWritten(pa_context*, int success, void* userdata)
{
    *static_cast<int*>(userdata) = success ? 1 : 0;
}

using Direction = AudioDeviceVolumes::Direction;

std::optional<VolumeReading> readVolume(const QString& server, int timeoutMs, Direction direction, quint32 device)
{
    VolumeReading reading;
    const bool read = runPulseAudioQuery(
        server, timeoutMs,
        [&](pa_context* context) -> QList<pa_operation*> {
            if (direction == Direction::input)
                return {pa_context_get_source_info_by_index(context, device, &onVolumeInfo<pa_source_info>, &reading)};
            return {pa_context_get_sink_info_by_index(context, device, &onVolumeInfo<pa_sink_info>, &reading)};
        },
        [&] { return reading.done; });
    if (!read || !reading.found)
        return std::nullopt;
    return reading;
}

} // namespace

PulseAudioDeviceVolumes::PulseAudioDeviceVolumes(QString server, int timeoutMs)
    : m_server(std::move(server))
    , m_timeoutMs(timeoutMs)
{
}

std::optional<quint32> PulseAudioDeviceVolumes::defaultDevice(Direction direction)
{
    DefaultNames names;
    VolumeReading reading;
    // The default's name first, then its index; both in one connection.
    const bool read = runPulseAudioQuery(
        m_server, m_timeoutMs,
        [&](pa_context* context) -> QList<pa_operation*> {
            return {pa_context_get_server_info(context, &onDefaultNames, &names)};
        },
        [&] { return names.done; });
    const QByteArray name = direction == Direction::input ? names.source : names.sink;
    if (!read || name.isEmpty())
        return std::nullopt;
    const bool found = runPulseAudioQuery(
        m_server, m_timeoutMs,
        [&](pa_context* context) -> QList<pa_operation*> {
            if (direction == Direction::input)
                return {pa_context_get_source_info_by_name(
                    context, name.constData(), &onVolumeInfo<pa_source_info>, &reading)};
            return {pa_context_get_sink_info_by_name(context, name.constData(), &onVolumeInfo<pa_sink_info>, &reading)};
        },
        [&] { return reading.done; });
    if (!found || !reading.found)
        return std::nullopt;
    return reading.index;
}

std::optional<QList<float>> PulseAudioDeviceVolumes::channelVolumes(Direction direction, quint32 device)
{
    const std::optional<VolumeReading> reading = readVolume(m_server, m_timeoutMs, direction, device);
    if (!reading)
        return std::nullopt;
    QList<float> volumes;
    for (int c = 0; c < reading->volume.channels; ++c)
        volumes.append(float(double(reading->volume.values[c]) / double(PA_VOLUME_NORM)));
    return volumes;
}

bool PulseAudioDeviceVolumes::setChannelVolumes(Direction direction, quint32 device, const QList<float>& volumes)
{
    if (volumes.isEmpty() || volumes.size() > PA_CHANNELS_MAX)
        return false;
    pa_cvolume volume{};
    volume.channels = quint8(volumes.size());
    for (int c = 0; c < volumes.size(); ++c) {
        const double scaled = std::round(double(std::max(0.0f, volumes[c])) * PA_VOLUME_NORM);
        volume.values[c] = pa_volume_t(std::min(scaled, double(PA_VOLUME_MAX)));
    }
    int success = -1;
    const bool written = runPulseAudioQuery(
        m_server, m_timeoutMs,
        [&](pa_context* context) -> QList<pa_operation*> {
            if (direction == Direction::input)
                return {pa_context_set_source_volume_by_index(context, device, &volume, &onVolumeWritten, &success)};
            return {pa_context_set_sink_volume_by_index(context, device, &volume, &onVolumeWritten, &success)};
        },
        [&] { return success >= 0; });
    return written && success == 1;
}

std::optional<bool> PulseAudioDeviceVolumes::isMuted(Direction direction, quint32 device)
{
    const std::optional<VolumeReading> reading = readVolume(m_server, m_timeoutMs, direction, device);
    return reading ? std::optional(reading->muted) : std::nullopt;
}

bool PulseAudioDeviceVolumes::setMuted(Direction direction, quint32 device, bool muted)
{
    int success = -1;
    const bool written = runPulseAudioQuery(
        m_server, m_timeoutMs,
        [&](pa_context* context) -> QList<pa_operation*> {
            if (direction == Direction::input)
                return {
                    pa_context_set_source_mute_by_index(context, device, muted ? 1 : 0, &onVolumeWritten, &success)};
            return {pa_context_set_sink_mute_by_index(context, device, muted ? 1 : 0, &onVolumeWritten, &success)};
        },
        [&] { return success >= 0; });
    return written && success == 1;
}

} // namespace orvix

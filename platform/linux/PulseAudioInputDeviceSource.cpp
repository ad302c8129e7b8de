#include "PulseAudioInputDeviceSource.h"

#include "PulseAudioQuery.h"

#include <pulse/pulseaudio.h>

namespace orvix {

namespace {

struct PulseRead {
    QString defaultSourceName;
    QList<AudioInputDevice> devices;
    bool serverInfoDone = false;
    bool sourcesDone = false;
};

void onPulseServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* read = static_cast<PulseRead*>(userdata);
    if (info && info->default_source_name)
        read->defaultSourceName = QString::fromUtf8(info->default_source_name);
    read->serverInfoDone = true;
}

void onPulseSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* read = static_cast<PulseRead*>(userdata);
    if (eol != 0) {
        read->sourcesDone = true;
        return;
    }
    if (!info || info->monitor_of_sink != PA_INVALID_INDEX || info->channel_map.channels < 1 || !info->name)
        return;
    AudioInputDevice device;
    device.id = info->index;
    device.deviceID = info->index;
    device.uid = QString::fromUtf8(info->name);
    device.name = info->description && *info->description ? QString::fromUtf8(info->description) : *device.uid;
    read->devices.append(device);
}

} // namespace

PulseAudioInputDeviceSource::PulseAudioInputDeviceSource(QString server, int timeoutMs)
    : m_server(std::move(server))
    , m_timeoutMs(timeoutMs)
{
}

InputDeviceRefreshSnapshot PulseAudioInputDeviceSource::readInputDevicesSnapshot()
{
    PulseRead read;
    const bool complete = runPulseAudioQuery(
        m_server, m_timeoutMs,
        [&read](pa_context* context) {
            return QList<pa_operation*>{pa_context_get_server_info(context, onPulseServerInfo, &read),
                pa_context_get_source_info_list(context, onPulseSourceInfo, &read)};
        },
        [&read] { return read.serverInfoDone && read.sourcesDone; });
    if (!complete)
        return {};

    InputDeviceRefreshSnapshot snapshot;
    for (AudioInputDevice& device : read.devices) {
        device.isDefault = !read.defaultSourceName.isEmpty() && device.uid == read.defaultSourceName;
        if (device.isDefault)
            snapshot.defaultInputDeviceID = device.deviceID;
    }
    snapshot.devices = std::move(read.devices);
    return snapshot;
}

} // namespace orvix

#include "PulseAudioInputDeviceSource.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace orvix {

namespace {

struct PulseRead {
    QString defaultSourceName;
    QList<AudioInputDevice> devices;
    bool serverInfoDone = false;
    bool sourcesDone = false;
};

// One short-lived connection per read: the list is read rarely (when a picker opens), and a private
// main loop keeps the read on the calling thread with nothing shared.
class PulseConnection {
public:
    PulseConnection() : m_loop(pa_mainloop_new()) { m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Orvix"); }
    ~PulseConnection()
    {
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_mainloop_free(m_loop);
    }

    pa_context* context() const { return m_context; }

    // Runs the loop until `done` or the deadline; false on timeout or a failed connection.
    template <class Done>
    bool runUntil(Done done, const QDeadlineTimer& deadline)
    {
        while (!done()) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED || deadline.hasExpired())
                return false;
            const qint64 left = std::max<qint64>(deadline.remainingTime(), 1);
            if (pa_mainloop_prepare(m_loop, int(std::min<qint64>(left, 100) * 1000)) < 0 || pa_mainloop_poll(m_loop) < 0
                || pa_mainloop_dispatch(m_loop) < 0)
                return false;
        }
        return true;
    }

private:
    pa_mainloop* m_loop;
    pa_context* m_context = nullptr;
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
    const QDeadlineTimer deadline(m_timeoutMs);
    PulseConnection connection;
    pa_context* context = connection.context();
    if (!context)
        return {};
    const QByteArray server = m_server.toUtf8();
    if (pa_context_connect(context, m_server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0)
        return {};
    if (!connection.runUntil([&] { return pa_context_get_state(context) == PA_CONTEXT_READY; }, deadline))
        return {};

    PulseRead read;
    pa_operation* info = pa_context_get_server_info(context, onPulseServerInfo, &read);
    pa_operation* sources = pa_context_get_source_info_list(context, onPulseSourceInfo, &read);
    const bool complete
        = info && sources && connection.runUntil([&] { return read.serverInfoDone && read.sourcesDone; }, deadline);
    for (pa_operation* operation : {info, sources}) {
        if (!operation)
            continue;
        // A read that ran out of time must not call back into `read` once it is gone.
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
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

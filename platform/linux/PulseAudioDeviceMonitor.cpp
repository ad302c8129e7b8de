#include "PulseAudioDeviceMonitor.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QThread>

#include <pulse/pulseaudio.h>

namespace orvix {

struct PulseAudioDeviceMonitor::Watch {
    Handlers handlers;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // The default source last seen; a server change that leaves it as it was is no default change.
    std::optional<QByteArray> defaultSource;

    static void onContextState(pa_context*, void* userdata)
    {
        pa_threaded_mainloop_signal(static_cast<Watch*>(userdata)->loop, 0);
    }
    static void onServerInfo(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* watch = static_cast<Watch*>(userdata);
        if (!info)
            return;
        const QByteArray source = info->default_source_name ? QByteArray(info->default_source_name) : QByteArray();
        const bool known = watch->defaultSource.has_value();
        if (known && *watch->defaultSource == source)
            return;
        watch->defaultSource = source;
        if (known && watch->handlers.defaultInputChanged)
            watch->handlers.defaultInputChanged();
    }
    static void onEvent(pa_context* context, pa_subscription_event_type_t event, uint32_t, void* userdata)
    {
        auto* watch = static_cast<Watch*>(userdata);
        const int facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const int type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type != PA_SUBSCRIPTION_EVENT_CHANGE) {
            // A source's own changes (volume, ports) leave the list as it is.
            if (watch->handlers.deviceListChanged)
                watch->handlers.deviceListChanged();
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            if (pa_operation* operation = pa_context_get_server_info(context, &Watch::onServerInfo, watch))
                pa_operation_unref(operation);
        }
    }

    // With the loop locked.
    void disconnect()
    {
        if (!context)
            return;
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
};

namespace {
Q_LOGGING_CATEGORY(deviceMonitorLog, "com.brentavox.orvix.Audio")
} // namespace

PulseAudioDeviceMonitor::PulseAudioDeviceMonitor(QString server, int timeoutMs)
    : m_server(std::move(server))
    , m_timeoutMs(timeoutMs)
{
}

PulseAudioDeviceMonitor::~PulseAudioDeviceMonitor()
{
    remove();
}

bool PulseAudioDeviceMonitor::install(Handlers handlers)
{
    remove();
    auto watch = std::make_unique<Watch>();
    watch->handlers = std::move(handlers);
    watch->loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(watch->loop, "orvix-devices");
    pa_threaded_mainloop_start(watch->loop);
    m_watch = std::move(watch);
    Watch& w = *m_watch;

    pa_threaded_mainloop_lock(w.loop);
    const QByteArray server = m_server.toUtf8();
    w.context = pa_context_new(pa_threaded_mainloop_get_api(w.loop), "Orvix device monitor");
    pa_context_set_state_callback(w.context, &Watch::onContextState, &w);
    int status = 0;
    if (pa_context_connect(w.context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0) {
        status = pa_context_errno(w.context);
    } else {
        // pa_threaded_mainloop_wait has no time-out; short unlocked pauses bound the wait instead.
        const QDeadlineTimer deadline(m_timeoutMs);
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(w.context))
            && pa_context_get_state(w.context) != PA_CONTEXT_READY && !deadline.hasExpired()) {
            pa_threaded_mainloop_unlock(w.loop);
            QThread::msleep(2);
            pa_threaded_mainloop_lock(w.loop);
        }
        if (pa_context_get_state(w.context) != PA_CONTEXT_READY)
            status = pa_context_errno(w.context);
    }
    const bool ready = pa_context_get_state(w.context) == PA_CONTEXT_READY;
    if (ready) {
        pa_context_set_subscribe_callback(w.context, &Watch::onEvent, &w);
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* operation = pa_context_subscribe(w.context, mask, nullptr, nullptr))
            pa_operation_unref(operation);
        // The default as it stands now, so that the first change can be told from it.
        if (pa_operation* operation = pa_context_get_server_info(w.context, &Watch::onServerInfo, &w))
            pa_operation_unref(operation);
    }
    pa_threaded_mainloop_unlock(w.loop);
    if (!ready) {
        qCWarning(deviceMonitorLog).noquote() << "❌ Failed to add device list listener:" << status;
        remove();
        return false;
    }
    return true;
}

void PulseAudioDeviceMonitor::remove()
{
    if (!m_watch)
        return;
    pa_threaded_mainloop_lock(m_watch->loop);
    m_watch->disconnect();
    pa_threaded_mainloop_unlock(m_watch->loop);
    // Stopping joins the loop's thread: no handler runs after this.
    pa_threaded_mainloop_stop(m_watch->loop);
    pa_threaded_mainloop_free(m_watch->loop);
    m_watch.reset();
}

} // namespace orvix

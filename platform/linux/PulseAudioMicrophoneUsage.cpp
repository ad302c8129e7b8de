#include "PulseAudioMicrophoneUsage.h"

#include "PulseAudioLoop.h"

#include <QList>
#include <QLoggingCategory>
#include <QSet>

#include <pulse/pulseaudio.h>

namespace orvix {

namespace {

Q_LOGGING_CATEGORY(microphoneUsageLog, "com.brentavox.orvix.MicrophoneActivityMonitor")

constexpr const char* microphoneUsageClientName = "Orvix microphone activity";
constexpr pa_usec_t retryDelay = PA_USEC_PER_SEC;

// One listing of the sources (to tell monitors apart) and of the recording streams.
struct MicrophoneUsageListing {
    QSet<uint32_t> monitorSources;
    QList<uint32_t> recordingSources;
    bool sourcesDone = false;
    bool streamsDone = false;

    bool inUse() const
    {
        for (uint32_t source : recordingSources) {
            if (!monitorSources.contains(source))
                return true;
        }
        return false;
    }
};

void collectMicrophoneUsageSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* listing = static_cast<MicrophoneUsageListing*>(userdata);
    if (eol) {
        listing->sourcesDone = true;
        return;
    }
    if (info && info->monitor_of_sink != PA_INVALID_INDEX)
        listing->monitorSources.insert(info->index);
}

void collectMicrophoneUsageStream(pa_context*, const pa_source_output_info* info, int eol, void* userdata)
{
    auto* listing = static_cast<MicrophoneUsageListing*>(userdata);
    if (eol) {
        listing->streamsDone = true;
        return;
    }
    // A paused (corked) stream reads nothing from its source.
    if (info && !info->corked)
        listing->recordingSources.append(info->source);
}

} // namespace

struct PulseAudioMicrophoneUsage::State {
    PulseAudioLoop loop;
    // The fields below belong to the loop's lock.
    MicrophoneUsageSource::ChangeHandler handler;
    pa_context* subscribedContext = nullptr;
    // The listing a change started; another change while it runs asks for one more listing after it.
    std::unique_ptr<MicrophoneUsageListing> pending;
    bool changedWhileListing = false;
    // The next attempt to reach the server again while someone watches.
    pa_time_event* retry = nullptr;

    State(QByteArray server, int timeoutMs) : loop(std::move(server), timeoutMs, "orvix-mic-usage") { }

    ~State()
    {
        PulseAudioLoop::Lock lock(loop);
        unsubscribe();
        loop.disconnectContext();
        pending.reset();
    }

    // With the lock held: a ready context, subscribed while someone watches.
    bool connect()
    {
        if (const int status = loop.ensureContext(microphoneUsageClientName); status != 0) {
            qCWarning(microphoneUsageLog).noquote() << "❌ Failed to reach the sound server:" << status;
            subscribedContext = nullptr;
            if (handler)
                scheduleRetry();
            return false;
        }
        if (handler && subscribedContext != loop.context())
            subscribe();
        return true;
    }

    // With the lock held and a ready context: a new context starts with no subscription and no listing under
    // way; its failure (the server went away) is heard.
    void subscribe()
    {
        pending.reset();
        changedWhileListing = false;
        pa_context_set_state_callback(loop.context(), &State::onContextState, this);
        pa_context_set_subscribe_callback(loop.context(), &State::onEvent, this);
        if (pa_operation* operation
            = pa_context_subscribe(loop.context(), PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT, nullptr, nullptr))
            pa_operation_unref(operation);
        subscribedContext = loop.context();
    }

    // With the lock held: try again in a second.
    void scheduleRetry()
    {
        if (retry)
            return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop.loop());
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, retryDelay);
        retry = api->time_new(api, &when, &State::onRetry, this);
    }

    void cancelRetry()
    {
        if (!retry)
            return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop.loop());
        api->time_free(retry);
        retry = nullptr;
    }

    // On the loop's thread. A server that goes away takes every recording with it; the watch reconnects in the
    // background and lists the streams again once it is back.
    static void onContextState(pa_context* context, void* userdata)
    {
        auto* state = static_cast<State*>(userdata);
        PulseAudioLoop::signalLoop(&state->loop);
        if (!state->handler || context != state->loop.context())
            return;
        const pa_context_state_t contextState = pa_context_get_state(context);
        if (contextState == PA_CONTEXT_READY && state->subscribedContext != context) {
            state->subscribe();
            state->startListing();
        } else if (!PA_CONTEXT_IS_GOOD(contextState)) {
            state->subscribedContext = nullptr;
            state->pending.reset();
            state->changedWhileListing = false;
            state->handler(false);
            state->scheduleRetry();
        }
    }

    static void onRetry(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata)
    {
        auto* state = static_cast<State*>(userdata);
        state->cancelRetry();
        if (!state->handler)
            return;
        if (state->loop.startConnecting(microphoneUsageClientName, &State::onContextState, state) != 0)
            state->scheduleRetry();
    }

    // With the lock held.
    void unsubscribe()
    {
        cancelRetry();
        if (loop.context())
            pa_context_set_subscribe_callback(loop.context(), nullptr, nullptr);
        subscribedContext = nullptr;
        handler = {};
        pending.reset();
        changedWhileListing = false;
    }

    // With the lock held, from any thread but the loop's.
    bool listNow()
    {
        if (!connect())
            return false;
        MicrophoneUsageListing listing;
        loop.runOperation(pa_context_get_source_info_list(loop.context(), &collectMicrophoneUsageSource, &listing));
        loop.runOperation(
            pa_context_get_source_output_info_list(loop.context(), &collectMicrophoneUsageStream, &listing));
        return listing.sourcesDone && listing.streamsDone && listing.inUse();
    }

    // On the loop's thread: the sources, then the streams, then the handler. The callbacks take `this`;
    // disconnecting the context cancels them before the state goes.
    void startListing()
    {
        if (pending) {
            changedWhileListing = true;
            return;
        }
        pending = std::make_unique<MicrophoneUsageListing>();
        pa_operation* operation = pa_context_get_source_info_list(loop.context(), &State::onSource, this);
        if (!operation) {
            pending.reset();
            return;
        }
        pa_operation_unref(operation);
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t event, uint32_t, void* userdata)
    {
        if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT)
            static_cast<State*>(userdata)->startListing();
    }

    static void onSource(pa_context* context, const pa_source_info* info, int eol, void* userdata)
    {
        auto* state = static_cast<State*>(userdata);
        if (!state->pending)
            return;
        collectMicrophoneUsageSource(context, info, eol, state->pending.get());
        if (eol) {
            pa_operation* operation = pa_context_get_source_output_info_list(context, &State::onStream, state);
            if (!operation) {
                state->pending.reset();
                return;
            }
            pa_operation_unref(operation);
        }
    }

    static void onStream(pa_context* context, const pa_source_output_info* info, int eol, void* userdata)
    {
        auto* state = static_cast<State*>(userdata);
        if (!state->pending)
            return;
        collectMicrophoneUsageStream(context, info, eol, state->pending.get());
        if (!eol)
            return;
        const bool inUse = state->pending->inUse() && eol > 0;
        state->pending.reset();
        if (state->handler)
            state->handler(inUse);
        if (std::exchange(state->changedWhileListing, false))
            state->startListing();
    }
};

PulseAudioMicrophoneUsage::PulseAudioMicrophoneUsage(QString server, int timeoutMs)
    : m_state(std::make_unique<State>(server.toUtf8(), timeoutMs))
{
}

PulseAudioMicrophoneUsage::~PulseAudioMicrophoneUsage() = default;

bool PulseAudioMicrophoneUsage::isAnyInputInUse()
{
    PulseAudioLoop::Lock lock(m_state->loop);
    return m_state->listNow();
}

bool PulseAudioMicrophoneUsage::startWatching(ChangeHandler changed)
{
    PulseAudioLoop::Lock lock(m_state->loop);
    m_state->unsubscribe();
    m_state->handler = std::move(changed);
    // A server that is not up yet is tried again every second.
    return m_state->connect();
}

void PulseAudioMicrophoneUsage::stopWatching()
{
    PulseAudioLoop::Lock lock(m_state->loop);
    m_state->unsubscribe();
}

} // namespace orvix

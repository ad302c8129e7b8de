#include "PulseAudioQuery.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <pulse/pulseaudio.h>

#include <algorithm>

namespace orvix {

namespace {

class PulseQueryConnection {
public:
    PulseQueryConnection() : m_loop(pa_mainloop_new())
    {
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Orvix");
    }
    ~PulseQueryConnection()
    {
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_mainloop_free(m_loop);
    }
    PulseQueryConnection(const PulseQueryConnection&) = delete;
    PulseQueryConnection& operator=(const PulseQueryConnection&) = delete;

    pa_context* context() const { return m_context; }

    // Runs the loop until `done` or the deadline; false on timeout or a failed connection.
    bool runUntil(const std::function<bool()>& done, const QDeadlineTimer& deadline)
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

} // namespace

bool runPulseAudioQuery(const QString& server, int timeoutMs,
    const std::function<QList<pa_operation*>(pa_context*)>& begin, const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(timeoutMs);
    PulseQueryConnection connection;
    pa_context* context = connection.context();
    if (!context)
        return false;
    const QByteArray address = server.toUtf8();
    if (pa_context_connect(context, server.isEmpty() ? nullptr : address.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0)
        return false;
    if (!connection.runUntil([&] { return pa_context_get_state(context) == PA_CONTEXT_READY; }, deadline))
        return false;

    const QList<pa_operation*> operations = begin(context);
    const bool started = std::none_of(operations.begin(), operations.end(), [](pa_operation* o) { return !o; });
    const bool complete = started && connection.runUntil(done, deadline);
    for (pa_operation* operation : operations) {
        if (!operation)
            continue;
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    return complete;
}

} // namespace orvix

#include "MicrophoneAccess.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>

namespace orvix {

namespace {

// A completion that only the first of the probe and the deadline calls.
struct MicrophoneRequestCompletion {
    std::function<void(bool)> completion;
    std::atomic<bool> called = false;

    void call(bool granted)
    {
        if (!called.exchange(true))
            completion(granted);
    }
};

} // namespace

MicrophoneAccess::RecordPermission CaptureMicrophoneAccess::recordPermission()
{
    QMutexLocker lock(&m_lock);
    return m_state;
}

void CaptureMicrophoneAccess::requestRecordPermission(std::function<void(bool granted)> completion)
{
    Probe probe;
    {
        QMutexLocker lock(&m_lock);
        probe = m_probe;
    }
    if (!probe) {
        noteCaptureResult(true);
        completion(true);
        return;
    }
    auto request = std::make_shared<MicrophoneRequestCompletion>();
    request->completion = std::move(completion);
    // No deadline here: the probe runs to its end and tells the state what it found, however late.
    m_probeThread.start<bool>(
        [this, probe, request] {
            const bool granted = probe();
            noteCaptureResult(granted);
            request->call(granted);
            return granted;
        },
        QDeadlineTimer(QDeadlineTimer::Forever));
    if (QCoreApplication* application = QCoreApplication::instance())
        QTimer::singleShot(m_probeDeadline, application, [request] { request->call(false); });
}

void CaptureMicrophoneAccess::noteCaptureResult(bool opened)
{
    QMutexLocker lock(&m_lock);
    m_state = opened ? RecordPermission::granted : RecordPermission::denied;
}

void CaptureMicrophoneAccess::setProbe(Probe probe)
{
    QMutexLocker lock(&m_lock);
    m_probe = std::move(probe);
}

} // namespace orvix

#include "MicrophoneAccess.h"

namespace orvix {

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
    const bool granted = probe ? probe() : true;
    noteCaptureResult(granted);
    completion(granted);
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

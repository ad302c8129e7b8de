#include "meetings/MicrophoneActivityMonitor.h"

#include "MicrophoneUsage.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace orvix {

MicrophoneActivityMonitor::MicrophoneActivityMonitor(MicrophoneUsageSource& source, QObject* parent)
    : MeetingMicrophoneSignalSource(parent)
    , m_source(source)
{
    const bool initial = m_source.isAnyInputInUse();
    {
        QMutexLocker lock(&m_mutex);
        m_lastEmittedValue = initial;
    }
    m_source.startWatching([this](bool inUse) { refresh(inUse); });
}

MicrophoneActivityMonitor::~MicrophoneActivityMonitor()
{
    m_source.stopWatching();
}

bool MicrophoneActivityMonitor::isMicrophoneInUse()
{
    return m_source.isAnyInputInUse();
}

bool MicrophoneActivityMonitor::lastEmittedValue() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastEmittedValue;
}

void MicrophoneActivityMonitor::refresh(bool inUse)
{
    {
        QMutexLocker lock(&m_mutex);
        if (inUse == m_lastEmittedValue)
            return;
        m_lastEmittedValue = inUse;
    }
    // Queued even from the main thread, so a listener never runs inside the source's notification; the
    // monitor as context drops what is still queued when it goes.
    QMetaObject::invokeMethod(
        this, [this, inUse] { emit microphoneSignal(inUse); }, Qt::QueuedConnection);
}

} // namespace orvix

#pragma once

#include <QMutex>
#include <QObject>

namespace orvix {

class MicrophoneUsageSource;

// What the meeting detection sees of the microphone: whether any input is in use now, and each change of
// that as the signal `microphoneSignal`, delivered on the main thread in the order the changes happened.
// The signal outlives any one listener: a listener that disconnects and connects again gets the later
// changes.
class MeetingMicrophoneSignalSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isMicrophoneInUse() = 0;

signals:
    void microphoneSignal(bool inUse);
};

// Tells whether any process records from a microphone, this application included, and publishes only
// changes: never the state found at creation, never the same value twice in a row. The sound server's
// notifications arrive on its own thread, one at a time; the last published value is kept there under a
// lock, and each change reaches the main thread as a queued signal.
class MicrophoneActivityMonitor final : public MeetingMicrophoneSignalSource {
    Q_OBJECT
public:
    explicit MicrophoneActivityMonitor(MicrophoneUsageSource& source, QObject* parent = nullptr);
    // Stops the notifications first: none reaches a monitor that is gone.
    ~MicrophoneActivityMonitor() override;

    // Asks the sound server now (blocking); publishes nothing.
    bool isMicrophoneInUse() override;
    // The state last published, or found at creation.
    bool lastEmittedValue() const;

private:
    void refresh(bool inUse);

    MicrophoneUsageSource& m_source;
    mutable QMutex m_mutex;
    bool m_lastEmittedValue = false;
};

} // namespace orvix

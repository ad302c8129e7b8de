#pragma once

#include <QMutex>

#include <functional>

namespace orvix {

// Whether any process records from an input device (a microphone, not the monitor of an output), this
// application included. The sound server tells when its recording streams change.
class MicrophoneUsageSource {
public:
    using ChangeHandler = std::function<void(bool inUse)>;

    virtual ~MicrophoneUsageSource() = default;
    // Asks the server now and blocks for its answer; false when it cannot be asked. Never call it from the
    // change handler.
    virtual bool isAnyInputInUse() = 0;
    // Calls `changed` with the state after each change of the recording streams (possibly the same state
    // again), on the source's own thread, one call at a time, never after stopWatching() has returned.
    // False when the server could not be asked to tell now (a source may keep trying).
    virtual bool startWatching(ChangeHandler changed) = 0;
    virtual void stopWatching() = 0;
};

// A source that tests set and fire by hand.
class FakeMicrophoneUsageSource final : public MicrophoneUsageSource {
public:
    bool isAnyInputInUse() override
    {
        QMutexLocker lock(&m_mutex);
        return m_inUse;
    }
    bool startWatching(ChangeHandler changed) override
    {
        QMutexLocker lock(&m_mutex);
        m_handler = std::move(changed);
        return true;
    }
    void stopWatching() override
    {
        QMutexLocker lock(&m_mutex);
        m_handler = {};
    }
    bool isWatched() const
    {
        QMutexLocker lock(&m_mutex);
        return bool(m_handler);
    }
    // Sets the state without telling anyone, as before a monitor is created.
    void setInUse(bool inUse)
    {
        QMutexLocker lock(&m_mutex);
        m_inUse = inUse;
    }
    // Sets the state and tells the watcher, on the calling thread.
    void change(bool inUse)
    {
        ChangeHandler handler;
        {
            QMutexLocker lock(&m_mutex);
            m_inUse = inUse;
            handler = m_handler;
        }
        if (handler)
            handler(inUse);
    }

private:
    mutable QMutex m_mutex;
    bool m_inUse = false;
    ChangeHandler m_handler;
};

} // namespace orvix

#pragma once

#include "AudioDeviceVolumes.h"

#include <QMap>
#include <QMutex>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace orvix {

// Raises the default microphone's input volume to full scale while a recording runs on it, and puts back what
// it replaced when the recording stops or is cancelled. Elements are the device's channels, 1 to N (the sound
// server keeps no main element apart from them). Boost and restore run one after the other on a queue of
// their own, so a stop that follows a start closely restores after the boost.
class InputVolumeBoost {
public:
    struct InputVolumeBoostState {
        quint32 deviceID = 0;
        // Element → the volume it had before the boost.
        QMap<quint32, float> volumes;
        bool operator==(const InputVolumeBoostState&) const = default;
    };
    static constexpr float inputVolumeBoostTarget = 1.0f;
    static constexpr float maxInputVolumeScalar = 1.0f;

    // `enabled` reads the user's setting (autoBoostInputVolumeEnabled) at each boost.
    InputVolumeBoost(AudioDeviceVolumes& volumes, std::function<bool()> enabled);
    // Waits for what is queued.
    ~InputVolumeBoost();

    void scheduleInputVolumeBoost(quint32 deviceID);
    void scheduleInputVolumeRestore();
    // True when a boost was applied.
    bool boostInputVolumeIfNeeded(quint32 deviceID);
    void restoreInputVolumeIfNeeded();
    std::optional<InputVolumeBoostState> inputVolumeBoostState() const;
    // For tests: waits until the queue has run what was scheduled.
    void waitForQueue() { m_queue.waitForDone(); }

private:
    AudioDeviceVolumes& m_volumes;
    const std::function<bool()> m_enabled;
    mutable QMutex m_mutex;
    std::optional<InputVolumeBoostState> m_state;
    QThreadPool m_queue;
};

} // namespace orvix

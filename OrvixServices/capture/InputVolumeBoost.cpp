/*
 * Lifts quiet channels of the default input to full scale and later writes the earlier volumes
 * back. The schedule methods queue this work on a single thread, away from the caller. The saved
 * state links the two halves: a successful boost sets it, its presence blocks another boost, and
 * the restore clears it. The mutex covers only that state, not the calls that read or set volumes.
 */
#include "capture/InputVolumeBoost.h"

#include "logging/AppLogger.h"

#include <algorithm>

namespace orvix {

namespace {

const Logger& inputBoostLog()
{
    static const Logger logger(QStringLiteral("Audio"));
    return logger;
}

using Direction = AudioDeviceVolumes::Direction;

} // namespace

InputVolumeBoost::InputVolumeBoost(AudioDeviceVolumes& volumes, std::function<bool()> enabled)
    : m_volumes(volumes)
    , m_enabled(std::move(enabled))
{
    // One thread: what is scheduled runs in order, never two at once.
    m_queue.setMaxThreadCount(1);
    // A negative time-out keeps the idle thread alive instead of letting it expire.
    m_queue.setExpiryTimeout(-1);
}

InputVolumeBoost::~InputVolumeBoost()
{
    // Queued work holds this object's pointer, so it has to finish before the members go.
    m_queue.waitForDone();
}

void InputVolumeBoost::scheduleInputVolumeBoost(quint32 deviceID)
{
    m_queue.start([this, deviceID] { boostInputVolumeIfNeeded(deviceID); });
}

void InputVolumeBoost::scheduleInputVolumeRestore()
{
    m_queue.start([this] { restoreInputVolumeIfNeeded(); });
}

std::optional<InputVolumeBoost::InputVolumeBoostState> InputVolumeBoost::inputVolumeBoostState() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

bool InputVolumeBoost::boostInputVolumeIfNeeded(quint32 deviceID)
{
    // An empty function counts as enabled.
    if (m_enabled && !m_enabled())
        return false;
    // A device the user chose that is not the default is never boosted.
    if (m_volumes.defaultDevice(Direction::input) != deviceID)
        return false;
    // The device already carries raised volumes; boosting again would save those as the originals
    // and lose the real ones.
    if (inputVolumeBoostState())
        return false;
    const std::optional<QList<float>> current = m_volumes.channelVolumes(Direction::input, deviceID);
    if (!current || current->isEmpty())
        return false;
    // Never lowered: a channel the server lets go past full scale keeps what it has.
    QList<float> boosted = *current;
    // For example, channels at 0.4 and 1.2 become 1.0 and 1.2.
    for (float& volume : boosted)
        volume = std::max(volume, inputVolumeBoostTarget);
    if (!m_volumes.setChannelVolumes(Direction::input, deviceID, boosted))
        return false;
    // Built from the volumes read before the boost, and only once the write succeeded, so a failed
    // write leaves nothing to restore. Channel index 0 is stored as element 1.
    InputVolumeBoostState state{.deviceID = deviceID, .volumes = {}};
    for (int channel = 0; channel < current->size(); ++channel)
        state.volumes.insert(quint32(channel + 1), current->at(channel));
    {
        QMutexLocker lock(&m_mutex);
        m_state = state;
    }
    inputBoostLog().info(QStringLiteral("🔊 Boosted input volume for default device %1").arg(deviceID));
    return true;
}

void InputVolumeBoost::restoreInputVolumeIfNeeded()
{
    const std::optional<InputVolumeBoostState> state = inputVolumeBoostState();
    if (!state)
        return;
    // The device restored is the one boosted, default or not; one that has gone is skipped.
    if (std::optional<QList<float>> volumes = m_volumes.channelVolumes(Direction::input, state->deviceID)) {
        for (auto it = state->volumes.begin(); it != state->volumes.end(); ++it) {
            // Back from element to index. If the device now has two channels, element 3 gives
            // index 2 and is skipped.
            const qsizetype channel = qsizetype(it.key()) - 1;
            if (channel < 0 || channel >= volumes->size())
                continue;
            const float restored = std::max(0.0f, it.value());
            if (restored != it.value())
                inputBoostLog().debug(QStringLiteral("🎚️ Clamped input volume scalar from %1 to %2 for device %3")
                                          .arg(it.value())
                                          .arg(restored)
                                          .arg(state->deviceID));
            (*volumes)[channel] = restored;
        }
        m_volumes.setChannelVolumes(Direction::input, state->deviceID, *volumes);
    }
    {
        QMutexLocker lock(&m_mutex);
        // Cleared even when the device could not be read, since a state left behind would block
        // later boosts.
        m_state.reset();
    }
    inputBoostLog().info(QStringLiteral("🔉 Restored input volume for device %1").arg(state->deviceID));
}

} // namespace orvix

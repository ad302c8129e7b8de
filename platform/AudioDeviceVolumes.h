#pragma once

#include <QHash>
#include <QList>
#include <QMutex>

#include <optional>

namespace orvix {

// The volumes and mute switches of the sound server's devices: inputs (sources) for the boost of the recorded
// microphone, outputs (sinks) for quieting other audio while recording. A device is its index in the server's
// list of that direction (an input device's `deviceID`). Volumes are per channel, 1.0 being the device's
// nominal full volume; a server may allow more. Every member blocks briefly; none throws.
class AudioDeviceVolumes {
public:
    enum class Direction { input, output };

    virtual ~AudioDeviceVolumes() = default;
    virtual std::optional<quint32> defaultDevice(Direction direction) = 0;
    // None when the device is gone or cannot be read.
    virtual std::optional<QList<float>> channelVolumes(Direction direction, quint32 device) = 0;
    virtual bool setChannelVolumes(Direction direction, quint32 device, const QList<float>& volumes) = 0;
    virtual std::optional<bool> isMuted(Direction direction, quint32 device) = 0;
    virtual bool setMuted(Direction direction, quint32 device, bool muted) = 0;
};

// Devices in memory for tests; a device not set is gone. Safe from any thread.
class FakeAudioDeviceVolumes final : public AudioDeviceVolumes {
public:
    struct Device {
        QList<float> volumes;
        bool muted = false;
        bool settable = true;
    };
    void setDevice(Direction direction, quint32 id, Device device)
    {
        QMutexLocker lock(&m_mutex);
        m_devices.insert(key(direction, id), device);
    }
    void setDefault(Direction direction, std::optional<quint32> id)
    {
        QMutexLocker lock(&m_mutex);
        (direction == Direction::input ? m_defaultInput : m_defaultOutput) = id;
    }
    std::optional<Device> device(Direction direction, quint32 id) const
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_devices.constFind(key(direction, id));
        return it == m_devices.constEnd() ? std::nullopt : std::optional(*it);
    }
    int writes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_writes;
    }

    std::optional<quint32> defaultDevice(Direction direction) override
    {
        QMutexLocker lock(&m_mutex);
        return direction == Direction::input ? m_defaultInput : m_defaultOutput;
    }
    std::optional<QList<float>> channelVolumes(Direction direction, quint32 id) override
    {
        const std::optional<Device> found = device(direction, id);
        return found ? std::optional(found->volumes) : std::nullopt;
    }
    bool setChannelVolumes(Direction direction, quint32 id, const QList<float>& volumes) override
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_devices.find(key(direction, id));
        if (it == m_devices.end() || !it->settable || volumes.size() != it->volumes.size())
            return false;
        it->volumes = volumes;
        ++m_writes;
        return true;
    }
    std::optional<bool> isMuted(Direction direction, quint32 id) override
    {
        const std::optional<Device> found = device(direction, id);
        return found ? std::optional(found->muted) : std::nullopt;
    }
    bool setMuted(Direction direction, quint32 id, bool muted) override
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_devices.find(key(direction, id));
        if (it == m_devices.end() || !it->settable)
            return false;
        it->muted = muted;
        ++m_writes;
        return true;
    }

private:
    static quint64 key(Direction direction, quint32 id) { return (quint64(direction == Direction::input) << 32) | id; }
    mutable QMutex m_mutex;
    QHash<quint64, Device> m_devices;
    std::optional<quint32> m_defaultInput;
    std::optional<quint32> m_defaultOutput;
    int m_writes = 0;
};

} // namespace orvix

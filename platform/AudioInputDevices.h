#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

namespace orvix {

// One input device as the sound server lists it. On PulseAudio/PipeWire `deviceID` (and `id`) is the
// source's index, which a restart of the server may change, and `uid` its name, which stays.
struct AudioInputDevice {
    quint32 id = 0;
    QString name;
    quint32 deviceID = 0;
    bool isDefault = false;
    std::optional<QString> uid = {};

    // The symbol image for the device, chosen by words in its name.
    QString iconName() const;

    // The same device is the same UID; without UIDs, the same id.
    bool operator==(const AudioInputDevice& other) const
    {
        if (uid && other.uid)
            return *uid == *other.uid;
        return id == other.id;
    }
    friend size_t qHash(const AudioInputDevice& device, size_t seed = 0)
    {
        return device.uid ? ::qHash(*device.uid, seed) : ::qHash(device.id, seed);
    }
};

// The input devices in the server's order, and the default input among them (none when unknown).
struct InputDeviceRefreshSnapshot {
    QList<AudioInputDevice> devices;
    std::optional<quint32> defaultInputDeviceID = {};
};

// Reads the system's input devices. The read blocks; callers run it off the main thread. It never fails:
// without a sound server the list is empty.
class AudioInputDeviceSource {
public:
    virtual ~AudioInputDeviceSource() = default;
    virtual InputDeviceRefreshSnapshot readInputDevicesSnapshot() = 0;
};

// A device list that tests set; safe to read from any thread.
class FakeAudioInputDeviceSource final : public AudioInputDeviceSource {
public:
    void setSnapshot(InputDeviceRefreshSnapshot snapshot)
    {
        QMutexLocker lock(&m_mutex);
        m_snapshot = std::move(snapshot);
    }
    InputDeviceRefreshSnapshot readInputDevicesSnapshot() override
    {
        QMutexLocker lock(&m_mutex);
        ++m_reads;
        return m_snapshot;
    }
    int reads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_reads;
    }

private:
    mutable QMutex m_mutex;
    InputDeviceRefreshSnapshot m_snapshot;
    int m_reads = 0;
};

} // namespace orvix

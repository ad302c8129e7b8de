#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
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

    // One identity for equality and hashing: the UID when the device has one, else its id. (Comparing by
    // id whenever one side lacks a UID would make equal devices hash apart.)
    bool operator==(const AudioInputDevice& other) const
    {
        if (uid.has_value() != other.uid.has_value())
            return false;
        return uid ? *uid == *other.uid : id == other.id;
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
    // The system default input alone; none when it cannot be read.
    virtual std::optional<quint32> readDefaultInputDeviceID()
    {
        return readInputDevicesSnapshot().defaultInputDeviceID;
    }
};

// Tells when an input device comes or goes and when the system default input changes. The handlers run on
// the monitor's own thread, one at a time, and never after remove() has returned.
class AudioDeviceMonitor {
public:
    struct Handlers {
        std::function<void()> deviceListChanged;
        std::function<void()> defaultInputChanged;
    };
    virtual ~AudioDeviceMonitor() = default;
    // False when the server could not be asked to tell: changes are then seen only at the next refresh.
    virtual bool install(Handlers handlers) = 0;
    virtual void remove() = 0;
};

// A monitor that tests fire by hand, on the calling thread.
class FakeAudioDeviceMonitor final : public AudioDeviceMonitor {
public:
    bool installs = true;
    bool install(Handlers handlers) override
    {
        if (!installs)
            return false;
        m_handlers = std::move(handlers);
        return true;
    }
    void remove() override { m_handlers = {}; }
    bool isInstalled() const { return bool(m_handlers.deviceListChanged); }
    void fireDeviceListChanged() const
    {
        if (m_handlers.deviceListChanged)
            m_handlers.deviceListChanged();
    }
    void fireDefaultInputChanged() const
    {
        if (m_handlers.defaultInputChanged)
            m_handlers.defaultInputChanged();
    }

private:
    Handlers m_handlers;
};

// A device list that tests set; safe to read from any thread.
class FakeAudioInputDeviceSource final : public AudioInputDeviceSource {
public:
    void setSnapshot(InputDeviceRefreshSnapshot snapshot)
    {
        QMutexLocker lock(&m_mutex);
        m_snapshot = std::move(snapshot);
    }
    // Runs at the start of every read, on the reading thread (a test may hold the read there).
    std::function<void()> beforeRead;

    InputDeviceRefreshSnapshot readInputDevicesSnapshot() override
    {
        if (beforeRead)
            beforeRead();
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

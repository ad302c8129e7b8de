#pragma once

#include "AudioInputDevices.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace orvix {

class Settings;

// The microphone list and the user's choice among them, as the recording service keeps them: the list
// last read from the sound server, the chosen device (none: follow the system default), and the choice
// kept in the settings so that it survives a restart and comes back when the device returns. The
// recording service records from the device it resolves and switches a running capture on its signals.
class InputDeviceSelection : public QObject {
    Q_OBJECT
public:
    InputDeviceSelection(std::shared_ptr<AudioInputDeviceSource> source, Settings& settings, QObject* parent = nullptr);

    const QList<AudioInputDevice>& availableInputDevices() const { return m_available; }
    const std::optional<AudioInputDevice>& selectedInputDevice() const { return m_selected; }

    // The user's choice; none selects the system default. Kept in the settings at once.
    void selectInputDevice(const std::optional<AudioInputDevice>& device);

    // The device to record from: the chosen device while the list holds it, else the system default. Reads
    // the list first when none was read yet. Throws AudioRecordingServiceError (noInputDeviceAvailable).
    QCoro::Task<quint32> resolveRecordingDeviceID();
    // The system default input as the server tells it now; none when it cannot be read.
    QCoro::Task<std::optional<quint32>> readDefaultInputDeviceID();

    // Reads the devices off the main thread, then applies the list here.
    QCoro::Task<> refreshInputDevices();
    // Takes a new list: the chosen device is taken again from it (its name or index may have changed), is
    // let go when it is gone, and the remembered device is chosen again when it is back.
    void applyInputDeviceRefreshSnapshot(const InputDeviceRefreshSnapshot& snapshot);

    // The remembered device in `devices`: by UID when one is remembered, else by index.
    std::optional<AudioInputDevice> preferredInputDevice(const QList<AudioInputDevice>& devices) const;
    void persistPreferredInputDevice(const std::optional<AudioInputDevice>& device);

    // The remembered device's settings as observable values: a write stores the setting, and a change of the
    // setting made anywhere (another window, another process) is announced.
    std::optional<quint32> preferredAudioInputDeviceID() const;
    void setPreferredAudioInputDeviceID(std::optional<quint32> deviceID);
    std::optional<QString> preferredAudioInputDeviceUID() const;
    void setPreferredAudioInputDeviceUID(const std::optional<QString>& uid);

signals:
    void availableInputDevicesChanged();
    void selectedInputDeviceChanged();
    // The user chose a device, or the system default (none); also when it is the one already chosen.
    void inputDeviceChosen(const std::optional<AudioInputDevice>& device);
    // The chosen device left a refreshed list: the choice is the system default now.
    void selectedInputDeviceUnavailable();
    void preferredAudioInputDeviceIDChanged();
    void preferredAudioInputDeviceUIDChanged();

private:
    void setSelected(const std::optional<AudioInputDevice>& device);

    std::shared_ptr<AudioInputDeviceSource> m_source;
    Settings& m_settings;
    QList<AudioInputDevice> m_available;
    std::optional<AudioInputDevice> m_selected;
};

} // namespace orvix

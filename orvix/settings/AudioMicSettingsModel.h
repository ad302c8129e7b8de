#pragma once

#include "AudioInputDevices.h"
#include "logging/AppLogger.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvix {

class AudioFeedbackService;
class InputDeviceSelection;
class Settings;

// The Audio & Mic page: the microphone (the capture's own choice, listed as it stood when the page appeared),
// the volume boost, the recording sounds and what other audio does while recording.
class AudioMicSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    // {"key", "name"}: "System Default" (key "") first, then each microphone by its device id.
    Q_PROPERTY(QVariantList microphones READ microphones NOTIFY microphonesChanged)
    Q_PROPERTY(QString selectedMicrophone READ selectedMicrophone NOTIFY microphonesChanged)
    Q_PROPERTY(bool autoBoost READ autoBoost NOTIFY settingsChanged)
    Q_PROPERTY(bool recordingSounds READ recordingSounds NOTIFY settingsChanged)
    // {"id", "title"} per mode, and the stored one.
    Q_PROPERTY(QVariantList duckingModes READ duckingModes CONSTANT)
    Q_PROPERTY(QString duckingMode READ duckingMode NOTIFY settingsChanged)
public:
    AudioMicSettingsModel(Settings& settings, InputDeviceSelection& devices, QObject* parent = nullptr);
    // The sounds' service is made after the screens' assembly; the switch reads the stored key until then.
    void setAudioFeedback(AudioFeedbackService* sounds);

    // The page appears: the list and selection are read from the capture once.
    Q_INVOKABLE void appear();
    QVariantList microphones() const;
    QString selectedMicrophone() const;
    // By key; choosing the device already in use does nothing.
    Q_INVOKABLE void chooseMicrophone(const QString& key);

    bool autoBoost() const;
    Q_INVOKABLE void setAutoBoost(bool on);
    bool recordingSounds() const;
    Q_INVOKABLE void setRecordingSounds(bool on);
    QVariantList duckingModes() const;
    QString duckingMode() const;
    Q_INVOKABLE void setDuckingMode(const QString& raw);

signals:
    void microphonesChanged();
    void settingsChanged();

private:
    Settings& m_settings;
    InputDeviceSelection& m_devices;
    QPointer<AudioFeedbackService> m_sounds;
    QList<AudioInputDevice> m_shown;
    std::optional<AudioInputDevice> m_selected;
    Logger m_log{QStringLiteral("Settings")};
};

} // namespace orvix

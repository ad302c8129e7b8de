/*
 * Backs a settings page with a microphone list, two switches and a choice of ducking modes, and
 * passes the user's choices on. Microphone data is a snapshot: appear() copies the devices and the
 * selection, and the getters and chooseMicrophone() work on those copies, so before the first
 * appear() the list holds just the default row. The boost and the ducking mode are read from
 * Settings on every call, and the sounds switch from the feedback service while there is one. The
 * observers set in the constructor turn outside changes into settingsChanged, which makes bindings
 * read again.
 */
#include "settings/AudioMicSettingsModel.h"

#include "capture/AudioFeedbackService.h"
#include "capture/InputDeviceSelection.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QVariantMap>

namespace orvix {

namespace {

QString audioMicDuckingLabel(PlaybackDuckingMode mode)
{
    switch (mode) {
    case PlaybackDuckingMode::disabled:
        return AudioMicSettingsModel::tr("Keep Playing");
    case PlaybackDuckingMode::pause:
        return AudioMicSettingsModel::tr("Pause");
    case PlaybackDuckingMode::mute:
        return AudioMicSettingsModel::tr("Mute");
    case PlaybackDuckingMode::lowerVolume:
        return AudioMicSettingsModel::tr("Lower Volume");
    }
    // Reached only by a mode with no case above; its row then has an empty title.
    return {};
}

} // namespace

AudioMicSettingsModel::AudioMicSettingsModel(Settings& settings, InputDeviceSelection& devices, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_devices(devices)
{
    // Generic parameters let one handler serve keys of different value types. The values are
    // dropped because the getters read them again.
    const auto changed = [this](const auto&, const auto&) { emit settingsChanged(); };
    settings.observe(SettingsKeys::autoBoostInputVolumeEnabled, this, changed);
    settings.observe(SettingsKeys::enableAudioFeedback, this, changed);
    settings.observe(SettingsKeys::playbackDuckingMode, this, changed);
}

void AudioMicSettingsModel::setAudioFeedback(AudioFeedbackService* sounds)
{
    m_sounds = sounds;
}

void AudioMicSettingsModel::appear()
{
    m_shown = m_devices.availableInputDevices();
    m_selected = m_devices.selectedInputDevice();
    m_log.info(QStringLiteral("Loaded %1 audio input devices, selected: %2")
                   .arg(m_shown.size())
                   .arg(m_selected ? m_selected->name : QStringLiteral("System Default")));
    emit microphonesChanged();
}

QVariantList AudioMicSettingsModel::microphones() const
{
    // The empty key is also what selectedMicrophone() returns when no device is selected, so the
    // page can match this row.
    QVariantList rows{QVariantMap{{QStringLiteral("key"), QString()}, {QStringLiteral("name"), tr("System Default")}}};
    for (const AudioInputDevice& device : m_shown)
        rows.append(QVariantMap{
            {QStringLiteral("key"), QString::number(device.deviceID)}, {QStringLiteral("name"), device.name}});
    return rows;
}

QString AudioMicSettingsModel::selectedMicrophone() const
{
    return m_selected ? QString::number(m_selected->deviceID) : QString();
}

void AudioMicSettingsModel::chooseMicrophone(const QString& key)
{
    std::optional<AudioInputDevice> chosen;
    // An empty key leaves `chosen` empty, which means the system default and not an error.
    if (!key.isEmpty()) {
        for (const AudioInputDevice& device : m_shown) {
            if (QString::number(device.deviceID) == key)
                chosen = device;
        }
        // A key outside the snapshot changes nothing; going on would silently switch to the system
        // default.
        if (!chosen)
            return;
    }
    // Selecting the device in use would restart a running capture for nothing.
    if (chosen == m_selected)
        return;
    m_selected = chosen;
    m_devices.selectInputDevice(chosen);
    m_log.info(QStringLiteral("Default microphone changed to: %1")
                   .arg(chosen ? chosen->name : QStringLiteral("System Default")));
    emit microphonesChanged();
}

bool AudioMicSettingsModel::autoBoost() const
{
    return m_settings.value(SettingsKeys::autoBoostInputVolumeEnabled);
}

void AudioMicSettingsModel::setAutoBoost(bool on)
{
    m_settings.setValue(SettingsKeys::autoBoostInputVolumeEnabled, on);
}

bool AudioMicSettingsModel::recordingSounds() const
{
    // The guarded pointer turns null if the service is destroyed, and the stored key is read
    // again.
    return m_sounds ? m_sounds->isEnabled() : m_settings.value(SettingsKeys::enableAudioFeedback);
}

void AudioMicSettingsModel::setRecordingSounds(bool on)
{
    if (m_sounds)
        m_sounds->setIsEnabled(on);
    else
        m_settings.setValue(SettingsKeys::enableAudioFeedback, on);
    m_log.info(QStringLiteral("Audio feedback preference changed to: %1").arg(on));
    // Emitted here as well as by the observer, so the switch is read again when the service took
    // the value.
    emit settingsChanged();
}

QVariantList AudioMicSettingsModel::duckingModes() const
{
    QVariantList rows;
    for (PlaybackDuckingMode mode : PlaybackDuckingMode::allCases())
        rows.append(QVariantMap{
            {QStringLiteral("id"), mode.rawValue()}, {QStringLiteral("title"), audioMicDuckingLabel(mode)}});
    return rows;
}

QString AudioMicSettingsModel::duckingMode() const
{
    return m_settings.value(SettingsKeys::playbackDuckingMode).rawValue();
}

void AudioMicSettingsModel::setDuckingMode(const QString& raw)
{
    // Text that names no mode is ignored and the stored mode stays.
    if (const auto mode = PlaybackDuckingMode::fromRawValue(raw))
        m_settings.setValue(SettingsKeys::playbackDuckingMode, *mode);
}

} // namespace orvix

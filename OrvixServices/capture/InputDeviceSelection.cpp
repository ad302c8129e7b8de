/*
 * Keeps the known input devices and the chosen one in step with what the sound server reports, and
 * answers which device a recording should use. Device reads run in the background through the
 * shared source and come back as a snapshot; applying it replaces the list first and then settles
 * the choice, which is refreshed, let go or restored from the settings. Resolving a recording
 * device goes the same way while the list is empty, and otherwise works from the list already
 * held. A choice by the user skips the read and goes straight to the selection and the settings.
 */
#include "capture/InputDeviceSelection.h"

#include "capture/AudioRecorder.h"
#include "common/BackgroundWork.h"
#include "logging/AppLogger.h"
#include "settings/SettingsKeys.h"

#include <QPointer>

#include <algorithm>

namespace orvix {

namespace {

const Logger& inputDeviceLog()
{
    static const Logger logger(QStringLiteral("Audio"));
    return logger;
}

// Equality of devices is identity (UID, else id); a changed name or index is still a change to show.
bool sameDeviceInEveryField(const std::optional<AudioInputDevice>& a, const std::optional<AudioInputDevice>& b)
{
    // Past this check both are set or both are empty, so testing a alone guards the access to b as
    // well.
    if (a.has_value() != b.has_value())
        return false;
    return !a
        || (a->id == b->id && a->name == b->name && a->deviceID == b->deviceID && a->isDefault == b->isDefault
            && a->uid == b->uid);
}

} // namespace

InputDeviceSelection::InputDeviceSelection(
    std::shared_ptr<AudioInputDeviceSource> source, Settings& settings, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_settings(settings)
{
    // The outer optional of before tells whether an earlier value was handed over, the inner one
    // whether that value named a device. A change from 7 to none is announced, 7 to 7 is not, and
    // a call without an earlier value is announced in any case.
    m_settings.observe(SettingsKeys::preferredAudioInputDeviceID, this,
        [this](const std::optional<quint32>& now, const std::optional<std::optional<quint32>>& before) {
            if (!before || now != *before)
                emit preferredAudioInputDeviceIDChanged();
        });
    m_settings.observe(SettingsKeys::preferredAudioInputDeviceUID, this,
        [this](const std::optional<QString>& now, const std::optional<std::optional<QString>>& before) {
            if (!before || now != *before)
                emit preferredAudioInputDeviceUIDChanged();
        });
}

std::optional<quint32> InputDeviceSelection::preferredAudioInputDeviceID() const
{
    return m_settings.value(SettingsKeys::preferredAudioInputDeviceID);
}

void InputDeviceSelection::setPreferredAudioInputDeviceID(std::optional<quint32> deviceID)
{
    m_settings.setValue(SettingsKeys::preferredAudioInputDeviceID, deviceID);
}

std::optional<QString> InputDeviceSelection::preferredAudioInputDeviceUID() const
{
    return m_settings.value(SettingsKeys::preferredAudioInputDeviceUID);
}

void InputDeviceSelection::setPreferredAudioInputDeviceUID(const std::optional<QString>& uid)
{
    m_settings.setValue(SettingsKeys::preferredAudioInputDeviceUID, uid);
}

void InputDeviceSelection::setSelected(const std::optional<AudioInputDevice>& device)
{
    // Compares all fields rather than identity, so that a renamed or renumbered device still
    // reaches the listeners while an identical one stays silent.
    if (sameDeviceInEveryField(m_selected, device))
        return;
    // Stored before the signal, because a directly connected slot may read selectedInputDevice()
    // at once.
    m_selected = device;
    emit selectedInputDeviceChanged();
}

void InputDeviceSelection::selectInputDevice(const std::optional<AudioInputDevice>& device)
{
    // Selection and settings are both written before inputDeviceChosen goes out, so its direct
    // slots find the two in agreement. Direct slots of selectedInputDeviceChanged run earlier,
    // before this choice is stored in the settings.
    setSelected(device);
    persistPreferredInputDevice(device);
    emit inputDeviceChosen(device);
}

std::optional<AudioInputDevice> InputDeviceSelection::preferredInputDevice(const QList<AudioInputDevice>& devices) const
{
    // A remembered UID decides alone. The sound server numbers its sources afresh when it restarts, so
    // the index of a device that is gone now names some other device; it only finds a device that was
    // remembered without a UID.
    if (const auto uid = m_settings.value(SettingsKeys::preferredAudioInputDeviceUID)) {
        for (const AudioInputDevice& device : devices) {
            // Compares optionals: uid is set here, so a device without a UID never matches.
            if (device.uid == uid)
                return device;
        }
        // Gives up even if the remembered index is in the list. With UID "a" and index 5
        // remembered, a list whose device 5 has UID "b" yields none, not device 5.
        return std::nullopt;
    }
    if (const auto id = m_settings.value(SettingsKeys::preferredAudioInputDeviceID)) {
        for (const AudioInputDevice& device : devices) {
            if (device.deviceID == *id)
                return device;
        }
    }
    return std::nullopt;
}

void InputDeviceSelection::persistPreferredInputDevice(const std::optional<AudioInputDevice>& device)
{
    // Both settings are written each time. A device without a UID must clear the former UID, which
    // would otherwise decide alone in preferredInputDevice and keep the new index from being
    // looked at.
    m_settings.setValue(
        SettingsKeys::preferredAudioInputDeviceID, device ? std::optional<quint32>(device->deviceID) : std::nullopt);
    m_settings.setValue(SettingsKeys::preferredAudioInputDeviceUID, device ? device->uid : std::nullopt);
}

namespace {

QCoro::Task<> applyDevicesWhenRead(
    QPointer<InputDeviceSelection> selection, QFuture<BackgroundOutcome<InputDeviceRefreshSnapshot>> reading)
{
    const InputDeviceRefreshSnapshot snapshot = co_await awaitInBackground(std::move(reading));
    // The pointer turns null when the selection is destroyed during the read; the snapshot is then
    // dropped.
    if (selection)
        selection->applyInputDeviceRefreshSnapshot(snapshot);
}

} // namespace

QCoro::Task<> InputDeviceSelection::refreshInputDevices()
{
    // The read starts here, outside the coroutine: GCC 12 miscompiles lambdas that capture a coroutine's
    // locals. The source is shared, so a read still running outlives this object safely.
    return applyDevicesWhenRead(this, startInBackground<InputDeviceRefreshSnapshot>([source = m_source] {
        return source->readInputDevicesSnapshot();
    }));
}

namespace {

bool listHoldsDevice(const QList<AudioInputDevice>& devices, quint32 deviceID)
{
    return std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.deviceID == deviceID; });
}

// Last step of both ways that end at the system default. The flag only decides whether the
// fallback is logged; a missing default throws, whatever the flag says.
quint32 defaultRecordingDevice(std::optional<quint32> defaultID, bool selectionUnavailable)
{
    if (!defaultID)
        throw AudioRecordingServiceError(AudioRecordingServiceError::Kind::noInputDeviceAvailable);
    if (selectionUnavailable)
        inputDeviceLog().info(
            QStringLiteral("🎙️ Selected input unavailable; falling back to default device %1").arg(*defaultID));
    return *defaultID;
}

// Wraps an answer already known in a task, so that resolveRecordingDeviceID, itself no coroutine,
// can return one type from each of its branches.
QCoro::Task<quint32> recordingDevice(quint32 deviceID)
{
    co_return deviceID;
}

QCoro::Task<quint32> defaultRecordingDeviceWhenRead(
    QFuture<BackgroundOutcome<std::optional<quint32>>> reading, bool selectionUnavailable)
{
    const std::optional<quint32> defaultID = co_await awaitInBackground(std::move(reading));
    co_return defaultRecordingDevice(defaultID, selectionUnavailable);
}

QCoro::Task<quint32> recordingDeviceAfterRefresh(QPointer<InputDeviceSelection> selection,
    QFuture<BackgroundOutcome<InputDeviceRefreshSnapshot>> reading, std::shared_ptr<AudioInputDeviceSource> source)
{
    const InputDeviceRefreshSnapshot snapshot = co_await awaitInBackground(std::move(reading));
    // With the selection gone there is no choice left to consult, so the waiting caller gets an
    // error instead of a device.
    if (!selection)
        throw AudioRecordingServiceError(AudioRecordingServiceError::Kind::noInputDeviceAvailable);
    // Applying may restore the remembered device or let a vanished one go.
    selection->applyInputDeviceRefreshSnapshot(snapshot);
    // Read after applying, since that may have changed the choice, and copied, so the second wait
    // below does not depend on the selection still existing.
    const std::optional<AudioInputDevice> selected = selection->selectedInputDevice();
    if (selected && listHoldsDevice(snapshot.devices, selected->deviceID))
        co_return selected->deviceID;
    // The default that came with the snapshot is used when present; only a snapshot without one
    // costs a second read, made through source and not through the selection.
    std::optional<quint32> defaultID = snapshot.defaultInputDeviceID;
    if (!defaultID) {
        QFuture<BackgroundOutcome<std::optional<quint32>>> again
            = startInBackground<std::optional<quint32>>([source] { return source->readDefaultInputDeviceID(); });
        defaultID = co_await awaitInBackground(std::move(again));
    }
    co_return defaultRecordingDevice(defaultID, selected.has_value());
}

} // namespace

// Example with a list of devices 3 and 5: choosing 5 gives 5 without asking the server; a choice
// of 9 gives the default read now and logs the fallback; no choice gives the default without that
// log line. An empty list counts as not read yet, so each call made while it is empty reads again.
QCoro::Task<quint32> InputDeviceSelection::resolveRecordingDeviceID()
{
    // The reads start here, outside the coroutines (see refreshInputDevices).
    if (m_available.isEmpty()) {
        return recordingDeviceAfterRefresh(this, startInBackground<InputDeviceRefreshSnapshot>([source = m_source] {
            return source->readInputDevicesSnapshot();
        }),
            m_source);
    }
    if (m_selected && listHoldsDevice(m_available, m_selected->deviceID))
        return recordingDevice(m_selected->deviceID);
    return defaultRecordingDeviceWhenRead(
        startInBackground<std::optional<quint32>>([source = m_source] { return source->readDefaultInputDeviceID(); }),
        m_selected.has_value());
}

QCoro::Task<std::optional<quint32>> InputDeviceSelection::readDefaultInputDeviceID()
{
    return awaitInBackground(
        startInBackground<std::optional<quint32>>([source = m_source] { return source->readDefaultInputDeviceID(); }));
}

void InputDeviceSelection::applyInputDeviceRefreshSnapshot(const InputDeviceRefreshSnapshot& snapshot)
{
    // The sizes are compared first because std::equal takes as many elements from m_available as
    // the snapshot holds. Order counts too: the same devices in another order are a change.
    const bool listChanged = snapshot.devices.size() != m_available.size()
        || !std::equal(snapshot.devices.begin(), snapshot.devices.end(), m_available.begin(),
            [](const auto& a, const auto& b) { return sameDeviceInEveryField(a, b); });
    m_available = snapshot.devices;
    if (listChanged)
        emit availableInputDevicesChanged();

    if (m_selected) {
        // Searches by identity, so a device that moved from index 4 to 7 under the same UID is
        // still found. The entry from the new list then replaces the old copy, and its index goes
        // to the settings.
        const auto found = std::find(m_available.begin(), m_available.end(), *m_selected);
        if (found != m_available.end()) {
            setSelected(*found);
            persistPreferredInputDevice(*found);
            return;
        }
        inputDeviceLog().info(QStringLiteral(
            "🎙️ Selected input device unavailable in refreshed list; falling back to system default"));
        setSelected(std::nullopt);
        persistPreferredInputDevice(std::nullopt);
        // Sent last, when the selection already reads as none.
        emit selectedInputDeviceUnavailable();
        return;
    }
    // Reached only while nothing is chosen. If the remembered device is not in this list, the
    // settings stay as they are, so a later list can still bring it back.
    if (const auto preferred = preferredInputDevice(m_available)) {
        setSelected(preferred);
        // Written back because the match may have used one key only: a device found by UID gets
        // its present index stored, one found by index gets its UID if it has one.
        persistPreferredInputDevice(preferred);
        inputDeviceLog().info(QStringLiteral("🎙️ Restored preferred input device: ") + preferred->name);
    }
}

} // namespace orvix

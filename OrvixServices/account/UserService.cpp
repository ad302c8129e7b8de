#include "account/UserService.h"

#include "logging/AppLogger.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"

#include <QMutexLocker>

namespace orvix {

namespace {

const Logger& userServiceLog()
{
    static const Logger logger(QStringLiteral("UserService"));
    return logger;
}

QString userServiceUuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

UserService::UserService(Settings& settings, ServerRegistration registration, Clock now, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_registration(std::move(registration))
    , m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

bool UserService::isDeviceRegistered() const
{
    QMutexLocker locker(&m_stateLock);
    return m_isDeviceRegistered;
}

std::optional<Device> UserService::currentDevice() const
{
    QMutexLocker locker(&m_stateLock);
    return m_currentDevice;
}

void UserService::setCurrentDevice(std::optional<Device> device)
{
    const bool registered = device.has_value();
    bool registeredChanged = false;
    {
        QMutexLocker locker(&m_stateLock);
        m_currentDevice = std::move(device);
        registeredChanged = m_isDeviceRegistered != registered;
        m_isDeviceRegistered = registered;
    }
    emit currentDeviceChanged();
    if (registeredChanged)
        emit isDeviceRegisteredChanged(registered);
}

QString UserService::currentDeviceIDText()
{
    QMutexLocker locker(&m_profileLock);
    QString text = m_settings.value(SettingsKeys::deviceID);
    if (text.isEmpty()) {
        text = userServiceUuidText(QUuid::createUuid());
        m_settings.setValue(SettingsKeys::deviceID, text);
        userServiceLog().info(QStringLiteral("Generated new device ID: %1").arg(text));
    }
    return text;
}

std::optional<Device> UserService::deviceMatching(const UserProfile& profile, const QString& deviceIDText)
{
    // Texts, not parsed UUIDs: every writer of the device id stores the canonical upper-case form.
    for (const Device& device : profile.devices) {
        if (userServiceUuidText(device.deviceId) == deviceIDText)
            return device;
    }
    return std::nullopt;
}

void UserService::modifyProfile(const std::function<bool(UserProfile&)>& change)
{
    QMutexLocker locker(&m_profileLock);
    UserProfile profile = m_settings.value(SettingsKeys::userProfile);
    if (change(profile))
        m_settings.setValue(SettingsKeys::userProfile, profile);
}

Device UserService::ensureCurrentDeviceRegistered()
{
    QMutexLocker locker(&m_profileLock);
    if (!m_settings.value(SettingsKeys::hasInitializedProfileOnDevice)) {
        // Asks for the user's other machines' profile now; the read below takes whatever is there.
        m_settings.cloudStore().synchronize();
        m_settings.setValue(SettingsKeys::hasInitializedProfileOnDevice, true);
        userServiceLog().info(QStringLiteral("First launch on this device - triggered iCloud sync"));
    }
    // The profile first: building a default one stores the device id this machine's record carries.
    UserProfile profile = m_settings.value(SettingsKeys::userProfile);
    const QString deviceIDText = currentDeviceIDText();
    if (std::optional<Device> found = deviceMatching(profile, deviceIDText)) {
        userServiceLog().debug(QStringLiteral("Current device already registered: %1").arg(deviceIDText));
        setCurrentDevice(found);
        return *found;
    }
    const Device device = Device::makeForCurrentMachine(profile.userId, m_settings.userDefaults());
    profile.devices.append(device);
    m_settings.setValue(SettingsKeys::userProfile, profile);
    userServiceLog().info(QStringLiteral("Registered new device: %1, total devices: %2")
                              .arg(userServiceUuidText(device.deviceId))
                              .arg(qint64(profile.devices.size())));
    setCurrentDevice(device);
    return device;
}

std::optional<Device> UserService::getCurrentDevice()
{
    if (std::optional<Device> held = currentDevice())
        return held;
    QMutexLocker locker(&m_profileLock);
    const UserProfile profile = m_settings.value(SettingsKeys::userProfile);
    std::optional<Device> found = deviceMatching(profile, currentDeviceIDText());
    setCurrentDevice(found);
    return found;
}

QList<Device> UserService::getAllDevices() const
{
    return m_settings.value(SettingsKeys::userProfile).devices;
}

int UserService::getActiveDeviceCount() const
{
    const QList<Device> devices = getAllDevices();
    return int(std::count_if(devices.begin(), devices.end(), [](const Device& d) { return !d.revoked; }));
}

void UserService::updateCurrentDeviceInfo()
{
    QMutexLocker locker(&m_profileLock);
    UserProfile profile = m_settings.value(SettingsKeys::userProfile);
    const QString deviceIDText = currentDeviceIDText();
    for (Device& device : profile.devices) {
        if (userServiceUuidText(device.deviceId) != deviceIDText)
            continue;
        device.appVersion = Device::currentAppVersion();
        device.osVersion = Device::currentOSVersion();
        const Device updated = device;
        m_settings.setValue(SettingsKeys::userProfile, profile);
        {
            QMutexLocker stateLocker(&m_stateLock);
            m_currentDevice = updated;
        }
        emit currentDeviceChanged();
        userServiceLog().debug(QStringLiteral("Updated device info for %1").arg(deviceIDText));
        return;
    }
    userServiceLog().error(QStringLiteral("Cannot update device info - device not registered"));
}

bool UserService::revokeDevice(const QUuid& deviceId)
{
    bool revoked = false;
    modifyProfile([&](UserProfile& profile) {
        for (Device& device : profile.devices) {
            if (device.deviceId == deviceId) {
                device.revoked = true;
                device.revokedAt = m_now();
                revoked = true;
                return true;
            }
        }
        return false;
    });
    if (revoked)
        userServiceLog().info(QStringLiteral("Revoked device: %1").arg(userServiceUuidText(deviceId)));
    else
        userServiceLog().error(
            QStringLiteral("Cannot revoke device - not found: %1").arg(userServiceUuidText(deviceId)));
    return revoked;
}

bool UserService::removeDevice(const QUuid& deviceId)
{
    bool removed = false;
    modifyProfile([&](UserProfile& profile) {
        removed = profile.devices.removeIf([&](const Device& device) { return device.deviceId == deviceId; }) > 0;
        return removed;
    });
    if (removed)
        userServiceLog().info(QStringLiteral("Removed device: %1").arg(userServiceUuidText(deviceId)));
    else
        userServiceLog().error(
            QStringLiteral("Cannot remove device - not found: %1").arg(userServiceUuidText(deviceId)));
    return removed;
}

QUuid UserService::userId() const
{
    return userProfile().userId;
}

UserProfile UserService::userProfile() const
{
    return m_settings.value(SettingsKeys::userProfile);
}

void UserService::updateTranscriptionStats(qint64 wordCount, double duration)
{
    modifyProfile([&](UserProfile& profile) {
        profile.transcriptionWordCount += wordCount;
        profile.totalTranscriptionTime += duration;
        if (profile.totalTranscriptionTime > 0)
            profile.transcribedWPM = double(profile.transcriptionWordCount) / (profile.totalTranscriptionTime / 60.0);
        return true;
    });
}

bool UserService::registerRecordingCompletion()
{
    bool due = false;
    modifyProfile([&](UserProfile& profile) {
        profile.recordingCount += 1;
        due = !profile.enjoyedAppAt && profile.nextReviewPromptRecordingCount > 0
            && profile.recordingCount >= profile.nextReviewPromptRecordingCount;
        return true;
    });
    return due;
}

void UserService::recordEnjoymentResponse(bool didEnjoy)
{
    modifyProfile([&](UserProfile& profile) {
        profile.recordEnjoymentResponse(didEnjoy);
        return true;
    });
}

void UserService::markFirstRecordingStarted()
{
    bool marked = false;
    modifyProfile([&](UserProfile& profile) {
        if (profile.hasStartedFirstRecording)
            return false;
        profile.hasStartedFirstRecording = true;
        marked = true;
        return true;
    });
    if (marked)
        userServiceLog().info(QStringLiteral("User started first recording"));
}

void UserService::initialize()
{
    ensureCurrentDeviceRegistered();
    updateCurrentDeviceInfo();
    const std::optional<Device> device = currentDevice();
    userServiceLog().info(QStringLiteral("UserService initialized, user: %1, device: %2")
                              .arg(userServiceUuidText(userId()),
                                  device ? userServiceUuidText(device->deviceId) : QStringLiteral("unknown")));
}

} // namespace orvix

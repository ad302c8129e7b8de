#pragma once

#include "Coding.h"
#include "settings/defaults/UserDefaults.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace orvix {

// One installation of the application registered for a user.
struct Device {
    QUuid id;
    QUuid deviceId; // the installation's identifier, the same for every entry made on it
    QUuid userId;
    QString appVersion;
    QString platform;
    QString osVersion;
    QString model;
    bool revoked = false;
    std::optional<QDateTime> revokedAt;
    std::optional<QDateTime> activatedAt;

    // The operating system family recorded for devices made here.
    static QString currentPlatform() { return QStringLiteral("Linux"); }
    // The versions recorded for devices made here: the application's ("Unknown" when it has none) and the
    // operating system's, in readable form.
    static QString currentAppVersion();
    static QString currentOSVersion();

    // An entry for this machine. Its deviceId is the installation identifier
    // kept under "deviceID" in `defaults`, made (and stored) when that holds
    // no UUID.
    static Device makeForCurrentMachine(const QUuid& userId, UserDefaults& defaults);

    // The installation identifier, made and stored on first use.
    static QUuid installationIdentifier(UserDefaults& defaults);

    bool operator==(const Device&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &Device::id), field("deviceId", &Device::deviceId),
            field("userId", &Device::userId), field("appVersion", &Device::appVersion),
            field("platform", &Device::platform), field("osVersion", &Device::osVersion),
            field("model", &Device::model), field("revoked", &Device::revoked), field("revokedAt", &Device::revokedAt),
            field("activatedAt", &Device::activatedAt)};
    }
};

// Who the user is, what the application has done for them, and when to ask
// whether they enjoy it. Kept in the setting "userProfile".
struct UserProfile {
    // Typing speed the time saved is measured against.
    static constexpr double typingWordsPerMinute = 38;

    QDateTime firstSeen;
    QUuid deviceId;
    QUuid userId;
    std::optional<QString> email;
    qint64 transcriptionWordCount = 0;
    double transcribedWPM = 0;
    double totalTranscriptionTime = 0;
    bool hasStartedFirstRecording = false;
    int recordingCount = 0;
    int nextReviewPromptRecordingCount = 3;
    std::optional<QDateTime> enjoyedAppAt;
    QList<Device> devices;

    // A new profile: new identifiers, first seen now, one device for this machine.
    static UserProfile create(UserDefaults& defaults);

    void updateTranscriptionStats(qint64 wordCount, double duration);
    double timeSavedVsTyping() const;
    QString formattedTimeSaved() const;

    // Counts a completed recording; true when the enjoyment prompt is due now.
    bool registerRecordingCompletion();
    bool shouldPromptForEnjoyment() const;
    void recordEnjoymentResponse(bool didEnjoy);

    bool operator==(const UserProfile&) const = default;

    // Lenient, so profiles of earlier versions and other machines still read;
    // see the .cpp. A missing device list gets this machine's device, made
    // against `defaults`.
    static UserProfile decode(const JsonDecoder& decoder, UserDefaults& defaults);
    // Generic decoding, against the installed shared defaults; Settings reads
    // profiles against its own store.
    static UserProfile decode(const JsonDecoder& decoder) { return decode(decoder, UserDefaults::shared()); }
    void encode(JsonEncoder& encoder) const;
};

} // namespace orvix

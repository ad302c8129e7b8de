/*
 * Keeps a user's identity, dictation statistics and the schedule of the enjoyment prompt, and
 * describes the machine as a Device. create and decode both produce a profile with at least one
 * device, falling back on makeForCurrentMachine, which takes its lasting identifier from the
 * defaults. Statistics accumulate through updateTranscriptionStats, and the time saved is worked
 * out from them on request. registerRecordingCompletion says when to ask, and
 * recordEnjoymentResponse must follow the answer to move or end the schedule.
 */
#include "account/UserProfile.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <sys/utsname.h>

#include <cmath>

namespace orvix {

namespace {

// Changing this key would give existing installations a new identifier, since the stored one would
// no longer be found.
const QString kDeviceIdKey = QStringLiteral("deviceID");

QString machineType()
{
    struct utsname names { };
    if (::uname(&names) != 0)
        return QStringLiteral("Unknown");
    const QByteArray raw(names.machine);
    const QString text = QString::fromUtf8(raw);
    // Decoding puts a replacement character in place of invalid bytes, so encoding the text again
    // gives back the same bytes only if they were valid.
    if (raw.isEmpty() || text.toUtf8() != raw) // not valid UTF-8
        return QStringLiteral("Unknown");
    return text;
}

QString operatingSystemVersion()
{
    return QStringLiteral("%1 (kernel %2)").arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
}

QString applicationVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("Unknown") : version;
}

} // namespace

QString Device::currentAppVersion()
{
    return applicationVersion();
}

QString Device::currentOSVersion()
{
    return operatingSystemVersion();
}

QUuid Device::installationIdentifier(UserDefaults& defaults)
{
    QUuid result;
    defaults.transaction([&](DefaultsAccess& d) {
        const QString stored = d.string(kDeviceIdKey).value_or(QString());
        // Only the plain form with hyphens has 36 characters: 32 digits and 4 hyphens. The form in
        // braces has 38 and is treated as missing. Text that does not parse gives a null UUID and
        // is replaced as well.
        const QUuid parsed = stored.size() == 36 ? QUuid::fromString(stored) : QUuid();
        if (!parsed.isNull()) {
            result = parsed;
            return;
        }
        result = QUuid::createUuid();
        // Must be written without braces: Qt's default form has 38 characters, would fail the
        // length test above, and each call would then make a new identifier.
        d.setObject(kDeviceIdKey, result.toString(QUuid::WithoutBraces).toUpper());
    });
    return result;
}

Device Device::makeForCurrentMachine(const QUuid& userId, UserDefaults& defaults)
{
    Device device;
    // New for each entry, while deviceId below stays the same across entries of this installation.
    device.id = QUuid::createUuid();
    device.deviceId = installationIdentifier(defaults);
    device.userId = userId;
    device.appVersion = applicationVersion();
    device.platform = currentPlatform();
    device.model = machineType();
    device.osVersion = operatingSystemVersion();
    return device;
}

UserProfile UserProfile::create(UserDefaults& defaults)
{
    UserProfile profile;
    profile.firstSeen = QDateTime::currentDateTimeUtc();
    profile.deviceId = QUuid::createUuid();
    profile.userId = QUuid::createUuid();
    // Needs userId to be set already, as it is copied into the device. The profile's own deviceId
    // is random and is not the installation identifier stored in this entry.
    profile.devices = {Device::makeForCurrentMachine(profile.userId, defaults)};
    return profile;
}

void UserProfile::updateTranscriptionStats(qint64 wordCount, double duration)
{
    transcriptionWordCount += wordCount;
    totalTranscriptionTime += duration;
    // The duration is in seconds: 300 words in 120 seconds give 300 / 2 = 150 words per minute.
    // The rate covers all dictation so far, not just the latest. With a total of zero the old rate
    // stays, which avoids dividing by zero.
    if (totalTranscriptionTime > 0)
        transcribedWPM = double(transcriptionWordCount) / (totalTranscriptionTime / 60.0);
}

double UserProfile::timeSavedVsTyping() const
{
    // For 380 words, typing would take 380 / 38 * 60 = 600 seconds; if dictating took 200, then
    // 400 are saved. Dictation slower than typing gives 0, not a negative time.
    const double saved = double(transcriptionWordCount) / typingWordsPerMinute * 60.0 - totalTranscriptionTime;
    return saved > 0 ? saved : 0.0;
}

QString UserProfile::formattedTimeSaved() const
{
    const double t = timeSavedVsTyping();
    if (t < 60)
        return QStringLiteral("%1s").arg(qint64(t));
    if (t < 3600)
        return QStringLiteral("%1m").arg(qint64(t / 60));
    // Fractions are cut off, not rounded. 3725 seconds give 1 hour, and the remaining 125 seconds
    // give 2 minutes, so "1h 2m"; 400 seconds give "6m" above.
    return QStringLiteral("%1h %2m").arg(qint64(t / 3600)).arg(qint64(std::fmod(t, 3600.0) / 60));
}

bool UserProfile::shouldPromptForEnjoyment() const
{
    // A threshold of 0 means do not ask again. Comparing with >= keeps the prompt due after later
    // recordings until an answer moves the threshold.
    return !enjoyedAppAt && nextReviewPromptRecordingCount > 0 && recordingCount >= nextReviewPromptRecordingCount;
}

bool UserProfile::registerRecordingCompletion()
{
    // Counted before the test, so with the starting threshold of 3 the third recording is the one
    // that returns true.
    recordingCount += 1;
    return shouldPromptForEnjoyment();
}

void UserProfile::recordEnjoymentResponse(bool didEnjoy)
{
    if (didEnjoy) {
        enjoyedAppAt = QDateTime::currentDateTimeUtc();
        nextReviewPromptRecordingCount = 0;
        return;
    }
    // Each "no" puts the next question further off: 3, 9, 27, then 100. These are total recording
    // counts, not distances. A "no" at 100, or at a value outside the list, sets 0 and ends the
    // questions.
    switch (nextReviewPromptRecordingCount) {
    case 3:
        nextReviewPromptRecordingCount = 9;
        break;
    case 9:
        nextReviewPromptRecordingCount = 27;
        break;
    case 27:
        nextReviewPromptRecordingCount = 100;
        break;
    default:
        nextReviewPromptRecordingCount = 0;
        break;
    }
}

namespace {

std::optional<QUuid> lenientUuid(const JsonDecoder& decoder, QAnyStringView key)
{
    try {
        return decoder.decode<std::optional<QUuid>>(key);
    } catch (const DecodingError&) {
    }
    // A text in another UUID spelling (braces, lower case) still names it.
    const QJsonValue raw = decoder.value(key);
    if (raw.isString()) {
        // A text that is still no UUID gives a null one, reported as no value, so callers can
        // supply their own replacement.
        const QUuid uuid = QUuid::fromString(raw.toString().trimmed());
        if (!uuid.isNull())
            return uuid;
    }
    return std::nullopt;
}

std::optional<QDateTime> lenientDate(const JsonDecoder& decoder, QAnyStringView key)
{
    try {
        // An empty result goes on to the second attempt as well; a missing or null value is not a
        // string and so ends as no date.
        if (auto date = decoder.decode<std::optional<QDateTime>>(key))
            return date;
    } catch (const DecodingError&) {
    }
    const QJsonValue raw = decoder.value(key);
    if (raw.isString()) {
        try {
            return decodeDate(raw, DateCodingStrategy::iso8601, decoder.pathTo(key));
        } catch (const DecodingError&) {
        }
    }
    return std::nullopt;
}

} // namespace

UserProfile UserProfile::decode(const JsonDecoder& decoder, UserDefaults& defaults)
{
    UserProfile profile;
    const std::optional<QUuid> decodedDeviceId = lenientUuid(decoder, u"deviceId");
    // An identifier that is missing or unreadable is made anew on each decoding, so it lasts only
    // once the profile has been encoded and stored.
    profile.userId = lenientUuid(decoder, u"userId").value_or(QUuid::createUuid());
    profile.deviceId = decodedDeviceId.value_or(QUuid::createUuid());
    profile.firstSeen = lenientDate(decoder, u"firstSeen").value_or(QDateTime::currentDateTimeUtc());
    profile.enjoyedAppAt = lenientDate(decoder, u"enjoyedAppAt");
    profile.email = decoder.decode<std::optional<QString>>(u"email");
    profile.transcriptionWordCount = decoder.decodeOr<qint64>(u"transcriptionWordCount", 0);
    profile.transcribedWPM = decoder.decodeOr<double>(u"transcribedWPM", 0);
    profile.totalTranscriptionTime = decoder.decodeOr<double>(u"totalTranscriptionTime", 0);
    profile.hasStartedFirstRecording = decoder.decodeOr<bool>(u"hasStartedFirstRecording", false);
    profile.recordingCount = decoder.decodeOr<int>(u"recordingCount", 0);
    // A profile without this field starts at 3, so one with 50 recordings and no recorded
    // enjoyment is due at its next check.
    profile.nextReviewPromptRecordingCount = decoder.decodeOr<int>(u"nextReviewPromptRecordingCount", 3);
    profile.devices = decoder.decodeOr<QList<Device>>(u"devices", {});
    if (profile.devices.isEmpty()) {
        // The rebuilt entry describes this installation, so it keeps this
        // installation's identifier rather than the profile's own deviceId
        // (which names whichever machine made the profile).
        profile.devices = {Device::makeForCurrentMachine(profile.userId, defaults)};
    }
    return profile;
}

void UserProfile::encode(JsonEncoder& encoder) const
{
    // The keys must match those read in decode, or a value would be replaced by its default on the
    // next read. Time saved is not written, because it follows from the word count and the total
    // time.
    encoder.encode(u"firstSeen", firstSeen);
    encoder.encode(u"deviceId", deviceId);
    encoder.encode(u"userId", userId);
    encoder.encode(u"email", email);
    encoder.encode(u"transcriptionWordCount", transcriptionWordCount);
    encoder.encode(u"transcribedWPM", transcribedWPM);
    encoder.encode(u"totalTranscriptionTime", totalTranscriptionTime);
    encoder.encode(u"hasStartedFirstRecording", hasStartedFirstRecording);
    encoder.encode(u"recordingCount", recordingCount);
    encoder.encode(u"nextReviewPromptRecordingCount", nextReviewPromptRecordingCount);
    encoder.encode(u"enjoyedAppAt", enjoyedAppAt);
    encoder.encode(u"devices", devices);
}

} // namespace orvix

/*
 * Checks how a user profile is made, counts usage, schedules its enjoyment prompt and is read from
 * JSON. Tests that make or decode profiles pass in-memory defaults, where the installation id is
 * kept under "deviceID". Devices take their id from there, so calls that share one defaults object
 * have to agree on it.
 */
#include "account/UserProfile.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Lets a DecodingError through to the caller. The defaults are needed because a profile without
// devices gets one built from the installation id.
UserProfile decodeProfile(const char* json, UserDefaults& defaults)
{
    return UserProfile::decode(JsonDecoder(parseJson(QByteArray(json)), {}, {}), defaults);
}

// The span of a test: a time stamped "now" within it lies between its start and the moment of the check.
struct ProfileTestSpan {
    const QDateTime start = QDateTime::currentDateTimeUtc();
    bool holds(const QDateTime& date) const { return start <= date && date <= QDateTime::currentDateTimeUtc(); }
};

} // namespace

TEST(UserProfile, newProfile)
{
    InMemoryUserDefaults defaults;
    // Has to be made before the profile, or firstSeen would lie before the start of the span.
    const ProfileTestSpan span;
    const UserProfile p = UserProfile::create(defaults);
    EXPECT_TRUE(span.holds(p.firstSeen));
    EXPECT_NE(p.userId, p.deviceId);
    EXPECT_EQ(p.nextReviewPromptRecordingCount, 3);
    ASSERT_EQ(p.devices.size(), 1);
    const Device& d = p.devices[0];
    EXPECT_EQ(d.userId, p.userId);
    EXPECT_NE(d.deviceId, p.deviceId) << "the profile's own id is not the installation id";
    // The id is stored in upper case without braces, so the comparison has to format it the same
    // way.
    EXPECT_EQ(defaults.string("deviceID"), d.deviceId.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(d.platform, "Linux");
    EXPECT_FALSE(d.model.isEmpty());
    EXPECT_FALSE(d.osVersion.isEmpty());
    EXPECT_FALSE(d.revoked);
}

TEST(UserProfile, installationIdentifierIsMadeOnceAndReused)
{
    InMemoryUserDefaults defaults;
    // A stored value that is not a UUID is replaced, and the replacement is written back for the
    // next call to find.
    defaults.setObject("deviceID", "not-a-uuid");
    const Device first = Device::makeForCurrentMachine(QUuid::createUuid(), defaults);
    EXPECT_EQ(defaults.string("deviceID"), first.deviceId.toString(QUuid::WithoutBraces).toUpper());
    const Device second = Device::makeForCurrentMachine(QUuid::createUuid(), defaults);
    EXPECT_EQ(second.deviceId, first.deviceId);
    // Only the installation id is shared; each device record still has an id of its own.
    EXPECT_NE(second.id, first.id);
}

// Time saved is the typing time at 38 words a minute less the seconds spoken, and never below
// zero. 380 words take 600 s to type, so 300 s of speech save 300 s; 38 words in 120 s would give
// -60 and count as 0.
TEST(UserProfile, usageFigures)
{
    struct Case {
        qint64 words;
        double seconds;
        double saved;
        // Parts are cut off, not rounded: 45.789 s shows as 45s, and 3715 s as 1h 1m without its
        // 55 seconds.
        const char* formatted;
    } cases[] = {
        {380, 300, 300, "5m"},
        {38, 120, 0, "0s"},
        {4000, 0, 4000.0 / 38 * 60, "1h 45m"},
        {29, 0, 45.789, "45s"},
        {38 * 62, 5, 3715, "1h 1m"},
        {38 * 120, 0, 7200, "2h 0m"},
    };
    for (const Case& c : cases) {
        UserProfile p;
        p.updateTranscriptionStats(c.words, c.seconds);
        EXPECT_NEAR(p.timeSavedVsTyping(), c.saved, 0.01) << c.words;
        EXPECT_EQ(p.formattedTimeSaved(), QLatin1String(c.formatted)) << c.words;
    }

    UserProfile p;
    p.updateTranscriptionStats(10, 0);
    EXPECT_EQ(p.transcriptionWordCount, 10);
    EXPECT_EQ(p.transcribedWPM, 0) << "no time yet: speed unchanged";
    UserProfile q;
    q.updateTranscriptionStats(150, 60);
    EXPECT_DOUBLE_EQ(q.transcribedWPM, 150);
    // Speed comes from the running totals: 150 + 30 words over the same 60 s give 180.
    q.updateTranscriptionStats(30, 0);
    EXPECT_DOUBLE_EQ(q.transcribedWPM, 180);
}

TEST(UserProfile, enjoymentPromptSchedule)
{
    UserProfile p;
    EXPECT_FALSE(p.registerRecordingCompletion());
    EXPECT_FALSE(p.registerRecordingCompletion());
    // The third completion reaches the first threshold of 3.
    EXPECT_TRUE(p.registerRecordingCompletion());
    p.recordEnjoymentResponse(false);
    EXPECT_EQ(p.nextReviewPromptRecordingCount, 9);
    EXPECT_FALSE(p.shouldPromptForEnjoyment());
    // Each decline moves the threshold one step on, from 3 through 9, 27 and 100 to 0, where 0
    // means no more prompts.
    for (int expected : {27, 100, 0}) {
        p.recordEnjoymentResponse(false);
        EXPECT_EQ(p.nextReviewPromptRecordingCount, expected);
    }
    p.recordingCount = 1000;
    EXPECT_FALSE(p.shouldPromptForEnjoyment()) << "after the fourth decline, never again";

    UserProfile odd;
    // 5 is not a step of the schedule, so a decline has no next step and ends the prompts.
    odd.nextReviewPromptRecordingCount = 5;
    odd.recordEnjoymentResponse(false);
    EXPECT_EQ(odd.nextReviewPromptRecordingCount, 0);

    UserProfile happy;
    // The next completion would be the third and due for a prompt, but the positive answer holds
    // it back.
    happy.recordingCount = 2;
    happy.recordEnjoymentResponse(true);
    EXPECT_TRUE(happy.enjoyedAppAt.has_value());
    EXPECT_FALSE(happy.registerRecordingCompletion());
    EXPECT_FALSE(happy.registerRecordingCompletion());
}

TEST(UserProfile, roundTripAndLenientDecoding)
{
    const ProfileTestSpan span;
    InMemoryUserDefaults defaults;
    UserProfile p = UserProfile::create(defaults);
    p.firstSeen = QDateTime(QDate(2024, 5, 1), QTime(8, 0), QTimeZone::utc());
    p.email = "a@example.com";
    p.updateTranscriptionStats(100, 30);
    const QJsonObject json = toJson(p).toObject();
    // An unset optional is left out of the JSON, not written as null.
    EXPECT_FALSE(json.contains("enjoyedAppAt"));
    EXPECT_EQ(UserProfile::decode(JsonDecoder(json, {}, {}), defaults), p);

    // Missing fields are filled as for a new profile, including a fresh user id that the rebuilt
    // device has to share.
    const UserProfile onlyEmail = decodeProfile(R"({"email":"x@y.z"})", defaults);
    EXPECT_EQ(onlyEmail.email, QStringLiteral("x@y.z"));
    EXPECT_TRUE(span.holds(onlyEmail.firstSeen));
    EXPECT_FALSE(onlyEmail.userId.isNull());
    EXPECT_EQ(onlyEmail.recordingCount, 0);
    EXPECT_EQ(onlyEmail.nextReviewPromptRecordingCount, 3);
    ASSERT_EQ(onlyEmail.devices.size(), 1);
    EXPECT_EQ(onlyEmail.devices[0].userId, onlyEmail.userId);

    EXPECT_EQ(decodeProfile(R"({"firstSeen":"2024-05-01T08:00:00Z"})", defaults).firstSeen,
        QDateTime(QDate(2024, 5, 1), QTime(8, 0), QTimeZone::utc()));
    // An unreadable date falls back to the present moment instead of failing the decode.
    EXPECT_TRUE(span.holds(decodeProfile(R"({"firstSeen":"yesterday"})", defaults).firstSeen));
    EXPECT_EQ(decodeProfile(R"({"userId":"{6f1c2a3e-0000-4000-8000-000000000001}"})", defaults).userId,
        QUuid::fromString(QStringLiteral("6f1c2a3e-0000-4000-8000-000000000001")));
    // null counts as missing, while a value of the wrong type, such as the text "3" for a number,
    // throws.
    EXPECT_EQ(decodeProfile(R"({"email":null,"recordingCount":null})", defaults).email, std::nullopt);
    EXPECT_THROW(decodeProfile(R"({"recordingCount":"3"})", defaults), DecodingError);
    // One bad device fails the whole profile; it is not skipped.
    EXPECT_THROW(decodeProfile(R"({"devices":[{"id":"x"}]})", defaults), DecodingError);
}

TEST(UserProfile, rebuiltDeviceKeepsTheInstallationIdentifier)
{
    InMemoryUserDefaults defaults;
    // Read first, so the id already exists when the profile is decoded and has to be reused.
    const QUuid installation = Device::installationIdentifier(defaults);
    // The profile keeps the deviceId from the JSON, but the device built for the empty list takes
    // the installation id.
    const UserProfile p
        = decodeProfile(R"({"deviceId":"11111111-2222-4333-8444-555555555555","devices":[]})", defaults);
    EXPECT_EQ(p.deviceId, QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")));
    ASSERT_EQ(p.devices.size(), 1);
    EXPECT_EQ(p.devices[0].deviceId, installation);
}

/*
 * Checks how UserService keeps the user profile in the settings: the device record of this
 * machine, revoking and removing devices, transcription statistics and the review prompt. The
 * settings sit on a defaults file in a temporary directory, and the clock is a fixed member. The
 * service also holds its own copy of the current device, so the tests compare that copy with the
 * stored profile, which they read afresh through stored().
 */
#include "account/UserService.h"

#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/FileUserDefaults.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"

#include <QtConcurrentMap>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Upper case without braces is the form in which the deviceID setting is stored, so ids must pass
// through here before they are compared with it.
QString userServiceTestUuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

class UserServiceFixture : public ::testing::Test {
protected:
    // Each call draws new random ids, so two results never count as the same device, nor as this
    // machine.
    Device otherMachine() const
    {
        Device device;
        device.id = QUuid::createUuid();
        device.deviceId = QUuid::createUuid();
        device.userId = QUuid::createUuid();
        device.platform = QStringLiteral("Linux");
        return device;
    }
    // Reads the settings on each call, so a check sees what was really written and not what the
    // service holds.
    UserProfile stored() const { return settings.value(SettingsKeys::userProfile); }

    test::TempDir dir;
    FileUserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    // A fixed time lets revokedAt be compared exactly.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    // The empty second argument supplies no client or secret service, so these tests work on the
    // stored profile alone. Members declared above must outlive the service.
    UserService service{settings, {}, [this] { return now; }};
};

TEST_F(UserServiceFixture, FirstStartFindsTheDefaultProfilesRecordForThisMachineAndFixesTheProfile)
{
    // The default profile is not persisted by itself; only initialize() writes it, which keeps its
    // user id from then on.
    ASSERT_FALSE(defaults.persistentObject(QStringLiteral("userProfile")).isValid());
    service.initialize();

    EXPECT_TRUE(settings.value(SettingsKeys::hasInitializedProfileOnDevice));
    EXPECT_TRUE(service.isDeviceRegistered());
    ASSERT_TRUE(defaults.persistentObject(QStringLiteral("userProfile")).isValid()) << "the profile is written";
    const UserProfile profile = stored();
    ASSERT_EQ(profile.devices.size(), 1);
    EXPECT_EQ(userServiceTestUuidText(profile.devices.first().deviceId), settings.value(SettingsKeys::deviceID));
    EXPECT_EQ(service.currentDevice(), profile.devices.first());
    EXPECT_EQ(service.userId(), profile.userId);

    // A second call must find the existing record instead of adding another one.
    const Device again = service.ensureCurrentDeviceRegistered();
    EXPECT_EQ(again, profile.devices.first());
    EXPECT_EQ(stored(), profile) << "nothing written";
}

TEST_F(UserServiceFixture, ASyncedProfileWithoutThisMachineGetsItsRecordAppended)
{
    UserProfile synced = UserProfile::create(defaults);
    synced.devices = {otherMachine(), otherMachine()};
    settings.setValue(SettingsKeys::userProfile, synced);
    // Sets an id that neither synced record carries. As initialize() was not called, the service
    // holds no record yet and has to look in the profile.
    settings.setValue(SettingsKeys::deviceID, userServiceTestUuidText(QUuid::createUuid()));

    const Device mine = service.ensureCurrentDeviceRegistered();
    const UserProfile profile = stored();
    ASSERT_EQ(profile.devices.size(), 3);
    EXPECT_EQ(profile.devices.last(), mine);
    EXPECT_EQ(userServiceTestUuidText(mine.deviceId), settings.value(SettingsKeys::deviceID));
    // The new record takes the user id of the synced profile.
    EXPECT_EQ(mine.userId, synced.userId);
    EXPECT_EQ(service.getCurrentDevice(), mine);

    // A held record is returned without a lookup, even once the profile no longer lists it.
    ASSERT_TRUE(service.removeDevice(mine.deviceId));
    EXPECT_EQ(service.getCurrentDevice(), mine);
    EXPECT_EQ(stored().devices.size(), 2);
}

TEST_F(UserServiceFixture, RevokeAndRemoveActOnTheStoredListOnly)
{
    service.initialize();
    const Device mine = *service.currentDevice();
    UserProfile profile = stored();
    const Device other = otherMachine();
    // The same record is added twice, which gives three entries in all and lets the removal below
    // show that it takes out every match.
    profile.devices << other << other;
    settings.setValue(SettingsKeys::userProfile, profile);

    ASSERT_TRUE(service.revokeDevice(mine.deviceId));
    EXPECT_TRUE(stored().devices.first().revoked);
    EXPECT_EQ(stored().devices.first().revokedAt, now);
    EXPECT_FALSE(service.currentDevice()->revoked) << "the held record is not touched";
    // Three records less the revoked one. Both copies of the duplicate count as active.
    EXPECT_EQ(service.getActiveDeviceCount(), 2);
    EXPECT_EQ(service.getAllDevices().size(), 3);

    EXPECT_TRUE(service.removeDevice(other.deviceId)) << "both records of that id";
    EXPECT_EQ(stored().devices.size(), 1);
    // The records are already gone, so nothing matches and the result is false. An unknown id
    // gives the same answer when revoking.
    EXPECT_FALSE(service.removeDevice(other.deviceId));
    EXPECT_FALSE(service.revokeDevice(QUuid::createUuid()));
    EXPECT_EQ(stored().devices.size(), 1);
}

TEST_F(UserServiceFixture, StatsAddUpAndConcurrentCallersLoseNothing)
{
    service.updateTranscriptionStats(120, 60);
    EXPECT_EQ(stored().transcriptionWordCount, 120);
    EXPECT_DOUBLE_EQ(stored().totalTranscriptionTime, 60);
    // The time is in seconds: 120 words in 60 seconds make 120 words per minute.
    EXPECT_DOUBLE_EQ(stored().transcribedWPM, 120);
    service.updateTranscriptionStats(30, 30);
    EXPECT_EQ(stored().transcriptionWordCount, 150);
    EXPECT_DOUBLE_EQ(stored().totalTranscriptionTime, 90);
    // The rate comes from the totals, 150 words in 90 seconds, which is 100. Averaging the two
    // single rates of 120 and 60 would give 90.
    EXPECT_DOUBLE_EQ(stored().transcribedWPM, 100);

    // Only the length of the list matters: 40 calls spread over pool threads. Each call reads,
    // adds and writes back, so without mutual exclusion some additions would be lost. The expected
    // totals are 150 + 40 × 10 = 550 words and 90 + 40 × 1 = 130 seconds.
    QList<int> calls(40);
    QtConcurrent::blockingMap(calls, [this](int) { service.updateTranscriptionStats(10, 1); });
    EXPECT_EQ(stored().transcriptionWordCount, 550);
    EXPECT_DOUBLE_EQ(stored().totalTranscriptionTime, 130);
}

TEST_F(UserServiceFixture, TheReviewPromptIsDueFromItsThresholdUntilAnswered)
{
    QList<bool> due;
    for (int i = 0; i < 4; ++i)
        due << service.registerRecordingCompletion();
    // Due from the third completion on, and it stays due until there is an answer.
    EXPECT_EQ(due, (QList<bool>{false, false, true, true}));

    // A negative answer after 4 recordings only postpones the prompt: it is due again at the
    // ninth, five recordings later.
    service.recordEnjoymentResponse(false);
    due.clear();
    for (int i = 5; i <= 9; ++i)
        due << service.registerRecordingCompletion();
    EXPECT_EQ(due, (QList<bool>{false, false, false, false, true}));

    // A positive answer ends the prompt for the next completion, while the recordings are still
    // counted: 4 + 5 + 1 = 10.
    service.recordEnjoymentResponse(true);
    EXPECT_FALSE(service.registerRecordingCompletion());
    EXPECT_EQ(stored().recordingCount, 10);
}

} // namespace

/*
 * Runs the one-time steps that prepare settings at start-up, against stores held in memory. Each
 * step looks at what is stored, acts at most where something is missing, and leaves a mark that
 * later runs respect. Creating the profile is a coroutine that first waits for one to arrive, so
 * those tests drive it with an event loop and short waits.
 */
#include "settings/SettingsInitializers.h"
#include "settings/SettingsKeys.h"

#include "TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace orvix;
namespace K = SettingsKeys;

namespace {

struct InitializerFixture : ::testing::Test {
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    // Keeps the tests quick, but the waits must stay long enough for the profile that arrives
    // after 30 ms below.
    const UserProfileInitializer::Waits shortWaits{std::chrono::milliseconds(60), std::chrono::milliseconds(20)};
};

using SettingsInitializers = InitializerFixture;

TEST_F(SettingsInitializers, aiChatMigrationRunsOnce)
{
    settings.setValue(K::aiChatFeatureEnabled, false);
    AIChatFeatureFlagMigration::enableForExistingUsersIfNeeded(settings);
    EXPECT_TRUE(settings.value(K::aiChatFeatureEnabled));
    EXPECT_TRUE(settings.value(K::didEnableAIChatFeatureFlagForExistingUsers));
    settings.setValue(K::aiChatFeatureEnabled, false);
    AIChatFeatureFlagMigration::enableForExistingUsersIfNeeded(settings);
    EXPECT_FALSE(settings.value(K::aiChatFeatureEnabled)) << "the user's later choice stands";
}

TEST_F(SettingsInitializers, onboardingFlagFollowsAStoredProfile)
{
    OnboardingStateInitializer::ensureMacOSOnboardingInitialized(settings);
    settings.value(K::userProfile); // a computed default is not a stored profile
    OnboardingStateInitializer::ensureMacOSOnboardingInitialized(settings);
    EXPECT_FALSE(defaults.hasObject("hasCompletedMacOSOnboarding"));

    // With a profile stored the step would set the flag to true, yet a stored false counts as an
    // answer already given. Only once the flag is removed does the profile decide.
    settings.setValue(K::hasCompletedMacOSOnboarding, false);
    settings.setValue(K::userProfile, UserProfile::create(defaults));
    OnboardingStateInitializer::ensureMacOSOnboardingInitialized(settings);
    EXPECT_FALSE(settings.value(K::hasCompletedMacOSOnboarding)) << "a stored flag is left alone";

    defaults.removeObject("hasCompletedMacOSOnboarding");
    OnboardingStateInitializer::ensureMacOSOnboardingInitialized(settings);
    EXPECT_TRUE(settings.value(K::hasCompletedMacOSOnboarding));
}

TEST_F(SettingsInitializers, firstProfileIsCreatedUnlessOneArrives)
{
    settings.value(K::userProfile); // the computed default must not stop the creation
    orvix::test::await(UserProfileInitializer::ensureInitialized(settings, shortWaits));
    EXPECT_TRUE(defaults.persistentObject("userProfile").isValid());
    EXPECT_TRUE(settings.value(K::hasInitializedProfileOnDevice));

    // Plays a second device: its own empty defaults, without the mark set above, but the same
    // cloud store.
    InMemoryUserDefaults other;
    Settings otherSettings(other, cloud);
    const UserProfile arriving = UserProfile::create(other);
    // Fires from the event loop that await runs, while ensureInitialized is still waiting.
    QTimer::singleShot(30, [&] { otherSettings.setValue(K::userProfile, arriving); });
    orvix::test::await(UserProfileInitializer::ensureInitialized(otherSettings, shortWaits));
    EXPECT_EQ(otherSettings.value(K::userProfile), arriving) << "a profile synced in during the waits is kept";
    EXPECT_TRUE(otherSettings.value(K::hasInitializedProfileOnDevice));
}

TEST_F(SettingsInitializers, initialisedMachineReturnsAtOnce)
{
    settings.setValue(K::hasInitializedProfileOnDevice, true);
    // Called with the default waits and checked without awaiting: the coroutine must run to its
    // end within the call itself.
    QCoro::Task<> initializing = UserProfileInitializer::ensureInitialized(settings);
    EXPECT_TRUE(initializing.isReady()) << "done before any wait";
    EXPECT_FALSE(defaults.hasObject("userProfile"));
}

} // namespace
